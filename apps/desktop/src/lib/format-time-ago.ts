/**
 * A short relative age of an ISO 8601 time: "just now" below a minute (and for future times),
 * then "5m ago", "3h ago", "12d ago", "2mo ago" (30-day months). Every division drops the
 * remainder. A text that is not a time gives "".
 */
export function formatTimeAgo(iso: string, now: number = Date.now()): string {
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return "";
  const s = Math.trunc((now - then) / 1000);
  if (s < 60) return "just now";
  const m = Math.trunc(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.trunc(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.trunc(h / 24);
  if (d < 30) return `${d}d ago`;
  return `${Math.trunc(d / 30)}mo ago`;
}
