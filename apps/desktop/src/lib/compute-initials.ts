/**
 * Up to two upper-case initials of a name: the first characters of the first two words, or the
 * first two characters of a single word. Blanks around the name never count.
 */
export function computeInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length >= 2) return (first(words[0]) + first(words[1])).toUpperCase();
  return Array.from(words[0] ?? "").slice(0, 2).join("").toUpperCase();
}

// Whole characters, so a surrogate pair is never cut in half.
const first = (word: string) => Array.from(word)[0] ?? "";
