// One workspace view store per open workspace page, composed of its slices.
import { createStore } from "zustand/vanilla";
import { createFilesSlice } from "./files-slice";
import { createGitSlice } from "./git-slice";
import { createSessionsSlice } from "./sessions-slice";
import type { SetupStatus } from "./setup-progress";
import { createSetupSlice } from "./setup-slice";
import type { WorkspaceViewState, WorkspaceViewStore } from "./types";

export function createWorkspaceViewStore(workspaceId: string, deviceId?: string, initialSetupStatus?: SetupStatus | null): WorkspaceViewStore {
  return createStore<WorkspaceViewState>()((...a) => ({
    ...createSessionsSlice(...a),
    ...createFilesSlice(...a),
    ...createGitSlice(...a),
    ...createSetupSlice(initialSetupStatus ?? null)(...a),
    workspaceId,
    ...(deviceId === undefined ? {} : { deviceId }),
  }));
}
