// POST /files/search: one rg run per search, its pages served from the cache.
import type { Daemon } from "../daemon.ts";
import { HttpError, json, objectBody, stringField, type Router } from "../server/http.ts";
import { confine } from "../workspace/confine.ts";
import { findRg, page, rgArgs, runSearch, SearchCache } from "../workspace/search.ts";
import { rgExcludes } from "./files.ts";

function flag(body: Record<string, unknown>, key: string): boolean {
  const v = body[key];
  if (v === undefined) return false;
  if (typeof v !== "boolean") throw new HttpError(400, `${key}: true or false expected`);
  return v;
}

function count(body: Record<string, unknown>, key: string, fallback: number, min: number, max: number): number {
  const v = body[key] ?? fallback;
  if (typeof v !== "number" || !Number.isInteger(v) || v < min || v > max) throw new HttpError(400, `invalid ${key}: ${String(body[key])}`);
  return v;
}

export function searchRoutes(router: Router, d: Daemon): void {
  const cache = new SearchCache();
  router.post("/files/search", async (ctx) => {
    const body = objectBody(await ctx.body());
    if (typeof body.workspaceId !== "string") throw new HttpError(400, "workspaceId: string expected");
    const rec = d.workspaces.visible(body.workspaceId, ctx.caller);
    const query = stringField(body, "query");
    if (query === "") throw new HttpError(400, "query: must not be empty");
    const path = body.path === undefined ? "" : stringField(body, "path");
    const q = { query, path, caseSensitive: flag(body, "caseSensitive"), wholeWord: flag(body, "wholeWord"), regex: flag(body, "regex") };
    const offset = count(body, "offset", 0, 0, Number.MAX_SAFE_INTEGER);
    const limit = count(body, "limit", 100, 1, 1000);
    const root = d.workspaces.realDir(rec.id);
    const { segments } = confine(root, path);
    if (segments.includes(".git")) throw new HttpError(400, "path outside the workspace");
    const abort = new AbortController();
    // The client hanging up ends rg; a finished reply leaves it alone.
    const onClose = () => {
      if (!ctx.res.writableEnded) abort.abort();
    };
    ctx.res.once("close", onClose);
    try {
      const run = await cache.get(rec.id, d.workspaces.generation(rec.id), JSON.stringify(q), () =>
        runSearch(findRg(d.paths.root), root, rgArgs(q, segments.length ? segments.join("/") : ".", rgExcludes()), abort.signal),
      );
      return json(page(run, offset, limit));
    } finally {
      ctx.res.off("close", onClose);
    }
  });
}
