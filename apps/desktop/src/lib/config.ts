// Build settings of the web UI, fixed at build time by the Vite configuration (config/settings.json,
// or the file QUILLBECK_SETTINGS names). Read once, checked once: a setting of the wrong type is a
// build fault and fails loudly here rather than somewhere down the line.
import { z } from "zod";

export const BuildSettingsSchema = z.looseObject({
  appVersion: z.string().min(1),
  productName: z.string(),
  packageName: z.string().min(1),
  identifier: z.string(),
  appScheme: z.string(),
  appHost: z.string(),
  deepLinkScheme: z.string(),
  cloudBaseUrl: z.string(),
  cloudWsUrl: z.string(),
  landingUrl: z.string(),
  /** The help page "Contact Support" opens in the system browser. */
  supportUrl: z.url(),
  updateServerUrl: z.string(),
  /** The crash-report endpoint shared with the native half; empty turns web crash reporting off. */
  crashReportDsn: z.string(),
  identity: z.looseObject({
    apiKey: z.string(),
    authDomain: z.string(),
    projectId: z.string(),
    emulatorHost: z.string().optional(),
  }),
  claudeInstallScriptUrl: z.string(),
  /** GitHub's and GitLab's SSH hosts: the one containing "github" and the one containing "gitlab". */
  gitSshHosts: z
    .array(z.string())
    .refine((hosts) => ["github", "gitlab"].every((word) => hosts.some((h) => h.includes(word))), {
      message: 'needs a host containing "github" and one containing "gitlab"',
    }),
  testHooks: z.boolean().optional(),
});

export type BuildSettings = z.infer<typeof BuildSettingsSchema>;

export const settings: BuildSettings = BuildSettingsSchema.parse(__QB_SETTINGS__);

/** The application version, one source for both halves ("0.8.52"). */
export const APP_VERSION: string = __APP_VERSION__;

/** The crash-report release name, the same as the native half's: "<package name>@<version>". */
export const RELEASE = `${settings.packageName}@${APP_VERSION}`;
