// The daemon calls behind the search sidebar and the quick-open palette.
import { z } from "zod";
import { daemonGet, daemonPost } from "./daemon";

export interface SearchOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

/** One hit: `matchStart`/`matchEnd` are UTF-16 offsets in `text`, the end exclusive. */
export interface WorkspaceSearchMatch {
  line: number;
  text: string;
  matchStart: number;
  matchEnd: number;
}

export interface WorkspaceSearchFileResult {
  file: string;
  matches: WorkspaceSearchMatch[];
}

export interface DaemonSearchResponse {
  results: WorkspaceSearchFileResult[];
  totalMatches: number;
  totalFiles: number;
  hasMore: boolean;
}

export const SEARCH_PAGE_SIZE = 100;

const searchReply = z.object({
  results: z.array(
    z.object({
      file: z.string(),
      matches: z.array(z.object({ line: z.number(), text: z.string(), matchStart: z.number(), matchEnd: z.number() })),
    }),
  ),
  totalMatches: z.number(),
  totalFiles: z.number(),
  hasMore: z.boolean(),
});

/** POST /files/search: one page of hits over the whole workspace; a reply of another shape throws. */
export async function searchWorkspace(
  workspaceId: string,
  query: string,
  options: SearchOptions,
  offset: number,
  opts: { deviceId?: string; signal?: AbortSignal } = {},
): Promise<DaemonSearchResponse> {
  const body = { query, path: "", caseSensitive: options.caseSensitive, wholeWord: options.wholeWord, regex: options.regex, offset, limit: SEARCH_PAGE_SIZE, workspaceId };
  const reply = await daemonPost<unknown>("/files/search", body, { workspaceDeviceId: opts.deviceId, signal: opts.signal });
  const parsed = searchReply.safeParse(reply);
  if (!parsed.success) throw new Error("/files/search: unexpected reply");
  return parsed.data;
}

/** GET /files/list-all: every file path of the workspace; a reply that is not a list of strings throws. */
export async function listAllWorkspaceFiles(workspaceId: string, deviceId?: string): Promise<string[]> {
  const reply = await daemonGet<unknown>(`/files/list-all?workspaceId=${encodeURIComponent(workspaceId)}`, { workspaceDeviceId: deviceId });
  const parsed = z.array(z.string()).safeParse(reply);
  if (!parsed.success) throw new Error("/files/list-all: a list of paths expected");
  return parsed.data;
}
