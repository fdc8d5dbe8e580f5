// The workspace view store: one per open workspace page.
export { createWorkspaceViewStore } from "./store";
export { WorkspaceViewProvider, useWorkspaceView, useWorkspaceViewStore, FILE_SAVED_EVENT, type WorkspaceViewProviderProps } from "./provider";
export { routeWorkspaceMessage, ROUTED_TYPES } from "./routing";
export type { WorkspaceViewState, WorkspaceViewStore } from "./types";
export * from "./setup-progress";
