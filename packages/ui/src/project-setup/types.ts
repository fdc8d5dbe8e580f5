import type { SetupCommand } from "@quillbeck/protocol";



export type EnvVar = { key: string; value: string };

export type ProjectSetupState = {
  id: string;
  name: string;
  enabled: boolean;
  expanded: boolean;
  /** Runtime ids. */
  runtimes: string[];
  /** Service ids. */
  services: string[];
  commands: SetupCommand[];
  devCommand: string;
  envVars: EnvVar[];
  saving?: boolean;
};
