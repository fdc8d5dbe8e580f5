/**
 * Writes a text to the system clipboard. Resolves to whether the write worked and never rejects,
 * so a caller can say "Copied" only when it did.
 */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    if (typeof navigator === "undefined" || !navigator.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
