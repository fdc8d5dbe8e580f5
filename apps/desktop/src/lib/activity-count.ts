/**
 * How many workspace project entries refer to each repository, over all workspaces: a workspace
 * holding the same repository twice counts twice. One pass; repositories in no workspace are absent.
 */
export function activityCounts(workspaces: readonly { projects: readonly { repoId: string }[] }[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const workspace of workspaces) {
    for (const { repoId } of workspace.projects) counts.set(repoId, (counts.get(repoId) ?? 0) + 1);
  }
  return counts;
}
