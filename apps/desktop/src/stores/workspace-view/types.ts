// The workspace view store's state: the union of its slices, and the type every slice is built with.
import type { StateCreator, StoreApi } from "zustand/vanilla";
import type { FilesSlice } from "./files-slice";
import type { GitSlice } from "./git-slice";
import type { SessionsSlice } from "./sessions-slice";
import type { SetupSlice } from "./setup-slice";

export interface WorkspaceViewIdentity {
  /** Fixed for the store's life. */
  workspaceId: string;
  /** The device that runs the workspace; fixed for the store's life. */
  deviceId?: string;
}

export type WorkspaceViewState = WorkspaceViewIdentity & SetupSlice & SessionsSlice & FilesSlice & GitSlice;
export type WorkspaceViewStore = StoreApi<WorkspaceViewState>;
export type WorkspaceViewSlice<T> = StateCreator<WorkspaceViewState, [], [], T>;
