import type { ProjectSetupState } from "./types";

const count = (n: number, one: string, many = one) => `${n} ${n === 1 ? one : many}`;

/** One line on what a project sets up, e.g. "2 runtimes · 1 setup · dev · 3 env", or "No setup". */
export function projectSetupSummary(
  project: Pick<ProjectSetupState, "runtimes" | "services" | "commands" | "devCommand" | "envVars">,
): string {
  const parts: string[] = [];
  if (project.runtimes.length) parts.push(count(project.runtimes.length, "runtime", "runtimes"));
  if (project.services.length) parts.push(count(project.services.length, "service", "services"));
  if (project.commands.length) parts.push(count(project.commands.length, "setup"));
  if (project.devCommand) parts.push("dev");
  if (project.envVars.length) parts.push(count(project.envVars.length, "env"));
  return parts.length ? parts.join(" · ") : "No setup";
}
