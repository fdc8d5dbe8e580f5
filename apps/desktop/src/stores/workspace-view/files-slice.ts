// The files slice: the file tree, the selection and the open files' contents. Its fields start
// empty; `loadFileTree` (the full first load) and `refreshFileTree` (a reload keeping what is
// open) are the points the files work fills in, and do nothing until then.
import type { WorkspaceViewSlice } from "./types";

export interface FileNode {
  name: string;
  isDirectory: boolean;
  children?: FileNode[];
  expanded?: boolean;
  gitIgnored?: boolean;
}

export interface FilesSlice {
  fileTree: FileNode[];
  selectedFile: string | null;
  fileContents: Record<string, { content: string | null; loading: boolean }>;
  loadFileTree(): Promise<void>;
  refreshFileTree(): Promise<void>;
}

export const createFilesSlice: WorkspaceViewSlice<FilesSlice> = () => ({
  fileTree: [],
  selectedFile: null,
  fileContents: {},
  loadFileTree: async () => {},
  refreshFileTree: async () => {},
});
