// Terminal bytes: typed text out as UTF-8 in base64, output decoded to bytes, the overlap of the
// scroll-back with the output held while it loaded, and the pacing of writes to the emulator.
import { describe, expect, it, vi } from "vitest";
import {
  bytesAfterOverlap,
  concatBytes,
  decodeBase64,
  decodeBase64WithTable,
  encodeBase64,
  encodeInputBinary,
  encodeInputText,
  PACED_WRITE_LIMIT,
  pacedWriter,
} from "../src/lib/terminal-bytes";

const bytes = (...b: number[]) => new Uint8Array(b);

describe("input", () => {
  it.each([
    ["é", "w6k="],
    ["", ""],
    ["ls -la\r", Buffer.from("ls -la\r").toString("base64")],
    ["😀", "8J+YgA=="],
    ["\x03", "Aw=="],
    ["\x1b[A", "G1tB"],
  ])("%j goes out as %s", (text, base64) => {
    expect(encodeInputText(text)).toBe(base64);
    expect(Buffer.from(base64, "base64").toString("utf8")).toBe(text);
  });

  it("sends binary input (mouse reports) as its bytes, not as UTF-8", () => {
    const report = "\x1b[M" + String.fromCharCode(32, 200, 255);
    expect([...Buffer.from(encodeInputBinary(report), "base64")]).toEqual([0x1b, 0x5b, 0x4d, 32, 200, 255]);
  });

  it("encodes large input the same as Node", () => {
    const big = new Uint8Array(100_003).map((_, i) => (i * 7919) & 255);
    expect(encodeBase64(big)).toBe(Buffer.from(big).toString("base64"));
  });
});

describe("output", () => {
  const all = new Uint8Array(256).map((_, i) => i);

  it.each([
    ["the engine's decoder", decodeBase64],
    ["the lookup table", decodeBase64WithTable],
  ])("decodes all 256 byte values through %s, and every length's padding", (_, decode) => {
    expect([...decode(Buffer.from(all).toString("base64"))]).toEqual([...all]);
    for (let n = 0; n < 5; n++) expect([...decode(Buffer.from(all.subarray(0, n)).toString("base64"))]).toEqual([...all.subarray(0, n)]);
  });

  it.each(["abc", "ab=c", "a===", "@@@@", "YQ==YQ==", "é===", "YW\u0100j"])("rejects %j", (text) => {
    expect(() => decodeBase64WithTable(text)).toThrow(/invalid base64/);
    expect(() => decodeBase64(text)).toThrow(/invalid base64/);
  });

  it("hands a character split across two output chunks on as the same bytes", () => {
    const euro = Buffer.from("€"); // three bytes
    const first = decodeBase64(Buffer.from(euro.subarray(0, 1)).toString("base64"));
    const second = decodeBase64(Buffer.from(euro.subarray(1)).toString("base64"));
    expect(Buffer.from(concatBytes([first, second])).toString("utf8")).toBe("€");
  });
});

describe("held output after the scroll-back", () => {
  it.each([
    ["no overlap", "abc", "xyz", "xyz"],
    ["the held start repeats the scroll-back's end", "line-1\nline-2\n", "line-2\nline-3\n", "line-3\n"],
    ["everything held is already replayed", "abcdef", "def", ""],
    ["the longest overlap wins", "aaaa", "aaab", "b"],
    ["an empty scroll-back writes it all", "", "abc", "abc"],
    ["nothing held", "abc", "", ""],
    ["a partial match in the middle is no overlap", "abcab", "abd", "d"],
    ["a held run longer than the scroll-back", "ab", "abab", "ab"],
  ])("%s", (_, replayed, held, rest) => {
    const enc = (t: string) => new TextEncoder().encode(t);
    expect(new TextDecoder().decode(bytesAfterOverlap(enc(replayed), enc(held)))).toBe(rest);
  });

  it("keeps raw bytes", () => {
    expect([...bytesAfterOverlap(bytes(1, 2, 0xff), bytes(0xff, 0, 3))]).toEqual([0, 3]);
  });
});

describe("paced writes to the emulator", () => {
  /** An emulator that parses one chunk per tick and, like the real one, discards past 50 MB waiting. */
  function emulator(discardPast = 50_000_000) {
    const got: (Uint8Array | string)[] = [];
    let waiting = 0;
    let most = 0;
    const sink = (data: Uint8Array | string, done: () => void) => {
      waiting += data.length;
      most = Math.max(most, waiting);
      if (waiting > discardPast) throw new Error("write data discarded, use flow control to avoid losing data");
      setTimeout(() => {
        waiting -= data.length;
        got.push(data);
        done();
      }, 0);
    };
    return { sink, got, most: () => most };
  }
  const MB = 1024 * 1024;
  const chunk = (i: number, size = MB) => new Uint8Array(size).fill(i % 251);

  it("keeps order and every byte of a burst far past the emulator's limit, never more than the limit handed over", async () => {
    vi.useFakeTimers();
    try {
      const e = emulator();
      const write = pacedWriter(e.sink);
      const sent = Array.from({ length: 60 }, (_, i) => chunk(i));
      expect(() => sent.forEach((c) => write(c))).not.toThrow();
      write("\r\n[end]\r\n");
      await vi.runAllTimersAsync();
      expect(e.got).toHaveLength(61);
      expect(e.got.slice(0, 60).every((c, i) => c === sent[i])).toBe(true);
      expect(e.got.at(-1)).toBe("\r\n[end]\r\n");
      expect(e.most()).toBeLessThanOrEqual(PACED_WRITE_LIMIT);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a chunk larger than the limit goes on alone", [chunk(1, 5 * MB), chunk(2, 10)], [5 * MB, 10]],
    ["empty writes hand nothing over", [new Uint8Array(0), "", chunk(3, 10)], [10]],
  ] as const)("%s", async (_what, writes, lengths) => {
    vi.useFakeTimers();
    try {
      const e = emulator();
      const write = pacedWriter(e.sink);
      for (const w of writes) write(w);
      await vi.runAllTimersAsync();
      expect(e.got.map((c) => c.length)).toEqual(lengths);
    } finally {
      vi.useRealTimers();
    }
  });

  it("would lose the burst without pacing (the fixture's emulator is faithful)", () => {
    const e = emulator();
    expect(() => Array.from({ length: 60 }, (_, i) => e.sink(chunk(i), () => {}))).toThrow(/discarded/);
  });
});
