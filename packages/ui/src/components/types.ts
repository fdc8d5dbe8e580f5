/** A repository of a workspace and the branch it is on. */
export type WorkspaceProject = {
  /** "owner/name" of the repository. */
  fullName: string;
  branch: string;
};

export type DeviceMetric = { label: string; value: string };

export type StepState = "done" | "active" | "pending" | "failed";

export type VerticalStepperChild = { key: string; label: string; badge?: string };

export type VerticalStepperStep = {
  key: string;
  label: string;
  state: StepState;
  /** e.g. a percentage */
  badge?: string;
  subItems?: VerticalStepperChild[];
};
