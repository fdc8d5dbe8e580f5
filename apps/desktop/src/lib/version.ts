// Version comparison for the daemon's minimum desktop version.

/** The first three dot-separated parts of a version (a leading "v" dropped, a missing part 0); null when one is not a number. */
function versionParts(version: string): number[] | null {
  const parts = version.trim().replace(/^v/i, "").split(".").slice(0, 3);
  const numbers: number[] = [];
  for (let i = 0; i < 3; i++) {
    const part = parts[i];
    if (part === undefined) {
      numbers.push(0);
      continue;
    }
    if (!/^\d+$/.test(part)) return null;
    numbers.push(Number(part));
  }
  return numbers;
}

/** Whether `a` is a later version than `b`; a part that is not a number makes it false. */
export function isVersionGreater(a: string, b: string): boolean {
  const x = versionParts(a);
  const y = versionParts(b);
  if (!x || !y) return false;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i]! > y[i]!;
  return false;
}
