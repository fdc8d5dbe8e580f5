/** One cold start to the first painted frame: ms from the spawn, and each start-up mark's ms. */
export function timeOnce(
  binary: string,
  env: NodeJS.ProcessEnv,
  template?: string,
  args?: string[],
): Promise<{ ms: number; marks: Record<string, number> }>;
export function median(xs: number[]): number;
