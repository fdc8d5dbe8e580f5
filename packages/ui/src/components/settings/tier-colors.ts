/** The colour of each named model tier; any other tier takes `OTHER_TIER_COLOR`. */
export const TIER_COLORS: Readonly<Record<string, string>> = Object.freeze({
  Premium: "#D4930D",
  Standard: "#2EA043",
  Fast: "#3B82F6",
  Legacy: "#9C9792",
});

export const OTHER_TIER_COLOR = "#9C9792";

export function tierColor(tier: string): string {
  return Object.hasOwn(TIER_COLORS, tier) ? TIER_COLORS[tier] : OTHER_TIER_COLOR;
}

/** A tier tag's background: its colour with the alpha byte 0x18 (about 9 %). */
export function tierTagBackground(tier: string): string {
  return `${tierColor(tier)}18`;
}
