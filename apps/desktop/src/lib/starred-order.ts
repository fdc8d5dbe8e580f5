/** The repositories with the starred ones first; store order holds within each group. */
export function starredFirst<T extends { id: string }>(repos: readonly T[], starred: ReadonlySet<string>): T[] {
  const first: T[] = [];
  const rest: T[] = [];
  for (const repo of repos) (starred.has(repo.id) ? first : rest).push(repo);
  return first.concat(rest);
}
