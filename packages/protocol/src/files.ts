import { z } from "zod";

// Files, search, Git and diff records of the workspace view.

export const FileEntrySchema = z.object({
  name: z.string(),
  isDirectory: z.boolean(),
  size: z.number(),
  gitIgnored: z.boolean(),
});
export type FileEntry = z.infer<typeof FileEntrySchema>;

export const SearchMatchSchema = z.object({
  line: z.number(),
  content: z.string(),
});
export type SearchMatch = z.infer<typeof SearchMatchSchema>;

export const SearchFileResultSchema = z.object({
  file: z.string(),
  matches: z.array(SearchMatchSchema),
});
export type SearchFileResult = z.infer<typeof SearchFileResultSchema>;

export const SearchResultSchema = z.object({
  results: z.array(SearchFileResultSchema),
  totalMatches: z.number(),
  totalFiles: z.number(),
});
export type SearchResult = z.infer<typeof SearchResultSchema>;

export const GitChangeStatusSchema = z.enum([
  "modified",
  "added",
  "deleted",
  "renamed",
  "copied",
  "untracked",
  "ignored",
  "conflict",
  "type_changed",
]);
export type GitChangeStatus = z.infer<typeof GitChangeStatusSchema>;

export const GitChangeSchema = z.object({
  path: z.string(),
  originalPath: z.string().optional(),
  status: GitChangeStatusSchema,
  staged: z.boolean(),
});
export type GitChange = z.infer<typeof GitChangeSchema>;

export const GitStatusResultSchema = z.object({
  changes: z.array(GitChangeSchema),
});
export type GitStatusResult = z.infer<typeof GitStatusResultSchema>;

/** The text of one file before and after its change. */
export const GitDiffResultSchema = z.object({
  original: z.string(),
  modified: z.string(),
});
export type GitDiffResult = z.infer<typeof GitDiffResultSchema>;

export const RefSchema = z.object({
  name: z.string(),
  type: z.enum(["branch", "remote", "tag", "HEAD"]),
});
export type Ref = z.infer<typeof RefSchema>;

export const GraphCommitSchema = z.object({
  hash: z.string(),
  shortHash: z.string(),
  parentIds: z.array(z.string()),
  subject: z.string(),
  author: z.string(),
  email: z.string(),
  timestamp: z.number(),
  refs: z.array(RefSchema),
});
export type GraphCommit = z.infer<typeof GraphCommitSchema>;

export const DiffLineSchema = z.object({
  type: z.enum(["add", "remove", "context"]),
  content: z.string(),
  oldLine: z.number(),
  newLine: z.number(),
});
export type DiffLine = z.infer<typeof DiffLineSchema>;

export const DiffHunkSchema = z.object({
  oldStart: z.number(),
  oldCount: z.number(),
  newStart: z.number(),
  newCount: z.number(),
  header: z.string(),
  lines: z.array(DiffLineSchema),
  patch: z.string(),
});
export type DiffHunk = z.infer<typeof DiffHunkSchema>;
