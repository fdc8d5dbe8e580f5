// Text with every occurrence of the query marked, as text nodes only.
import { useMemo } from "react";
import { highlightRanges } from "../../lib/search-match";

export function Highlight({ text, query }: { text: string; query: string }) {
  const parts = useMemo(() => {
    const out: { text: string; hit: boolean }[] = [];
    let at = 0;
    for (const { start, end } of highlightRanges(text, query)) {
      if (start > at) out.push({ text: text.slice(at, start), hit: false });
      out.push({ text: text.slice(start, end), hit: true });
      at = end;
    }
    if (at < text.length) out.push({ text: text.slice(at), hit: false });
    return out;
  }, [text, query]);
  return (
    <>
      {parts.map((p, i) =>
        p.hit ? (
          <mark key={i} className="rounded-[2px] bg-[#2EA043]/20 text-inherit">
            {p.text}
          </mark>
        ) : (
          p.text
        ),
      )}
    </>
  );
}
