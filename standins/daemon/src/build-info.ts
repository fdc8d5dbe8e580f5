// Values fixed when the single-file daemon is built (scripts/build.mjs); the test configuration
// defines the same constant.
export interface BuildInfo {
  /** The daemon's one version string: `--version`, line 3 of daemon.pid, `currentVersion`. */
  version: string;
  /** The app's own origin inside the webview; the only origin the loopback server accepts. */
  appOrigin: string;
  /** The port the app installs the daemon with. */
  defaultPort: number;
  /** Identity service project and its emulator, for checking ID tokens of mesh requests. */
  identityProjectId: string;
  identityEmulatorHost: string;
  /** Test-only control routes under /internal/test (still behind the local secret). */
  testHooks: boolean;
}

declare const __QB_BUILD__: BuildInfo;

export const buildInfo: BuildInfo = __QB_BUILD__;
