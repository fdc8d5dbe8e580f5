import type { EnvVar } from "./types";

/**
 * Reads pasted text as a block of KEY=value lines. Blank lines and lines starting with "#" are
 * skipped; the key and value are trimmed and the value is kept as written (quotes and further "="
 * included). Returns null when the text is not a block (fewer than two lines, or a line without a
 * key before its first "="), so the paste goes ahead as typed text.
 */
export function parseEnvBlock(text: string): EnvVar[] | null {
  const lines = text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"));
  if (lines.length < 2) return null;
  const vars: EnvVar[] = [];
  for (const line of lines) {
    const equals = line.indexOf("=");
    if (equals <= 0) return null;
    const key = line.slice(0, equals).trim();
    if (!key) return null;
    vars.push({ key, value: line.slice(equals + 1).trim() });
  }
  return vars;
}
