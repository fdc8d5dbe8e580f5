// Where the cloud service, the landing site and the identity emulator are: build settings. Builds
// with test hooks (dev and test builds, never a release) also take a loopback override from local
// storage, so that a journey can point the app it did not build at stand-ins on free ports.
import { settings } from "./config";

export const TEST_ENDPOINTS_KEY = "quillbeck:test-endpoints";

export interface CloudEndpoints {
  cloudBaseUrl: string;
  landingUrl: string;
  /** host:port of the identity emulator, when this build uses one. */
  emulatorHost: string | undefined;
}

const LOOPBACK_URL = /^https?:\/\/(127\.0\.0\.1|localhost)(:\d+)?(\/[^\s?#]*)?$/;
const LOOPBACK_HOST = /^(127\.0\.0\.1|localhost):\d+$/;

function testOverride(): Partial<CloudEndpoints> {
  if (!settings.testHooks || typeof localStorage === "undefined") return {};
  try {
    const raw = localStorage.getItem(TEST_ENDPOINTS_KEY);
    if (!raw) return {};
    const o = JSON.parse(raw) as Record<string, unknown>;
    const out: Partial<CloudEndpoints> = {};
    if (typeof o.cloudBaseUrl === "string" && LOOPBACK_URL.test(o.cloudBaseUrl)) out.cloudBaseUrl = o.cloudBaseUrl;
    if (typeof o.landingUrl === "string" && LOOPBACK_URL.test(o.landingUrl)) out.landingUrl = o.landingUrl;
    if (typeof o.emulatorHost === "string" && LOOPBACK_HOST.test(o.emulatorHost)) out.emulatorHost = o.emulatorHost;
    return out;
  } catch {
    return {};
  }
}

export const endpoints: CloudEndpoints = {
  cloudBaseUrl: settings.cloudBaseUrl,
  landingUrl: settings.landingUrl,
  emulatorHost: settings.identity.emulatorHost,
  ...testOverride(),
};
