// Terminal bytes on the daemon link: typed text goes out as its UTF-8 bytes in base64 (standard
// alphabet, "=" padding); output and scroll-back come in as base64 and are decoded straight into
// bytes for the emulator, through a lookup table (or the engine's own decoder), never by building
// a string per byte.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const INVALID = 255;
const PAD = 254;

/** Character code → six-bit value; INVALID for anything outside the alphabet, PAD for "=". */
const DECODE = new Uint8Array(256).fill(INVALID);
for (let i = 0; i < ALPHABET.length; i++) DECODE[ALPHABET.charCodeAt(i)] = i;
DECODE["=".charCodeAt(0)] = PAD;

const encoder = new TextEncoder();

type NativeFromBase64 = (text: string, options?: { alphabet?: string; lastChunkHandling?: string }) => Uint8Array;
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: NativeFromBase64 }).fromBase64;

/** Base64 of the bytes, standard alphabet with "=" padding. */
export function encodeBase64(bytes: Uint8Array): string {
  let out = "";
  // Builds the text a block at a time: one string per three bytes would be slow for large pastes.
  const parts: string[] = [];
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + ALPHABET[n & 63];
    if (out.length >= 8192) {
      parts.push(out);
      out = "";
    }
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const n = bytes[i] << 16;
    out += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + "==";
  } else if (rest === 2) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + "=";
  }
  parts.push(out);
  return parts.join("");
}

/** The text's UTF-8 bytes in base64: what "session:input" carries for typed text. */
export function encodeInputText(text: string): string {
  return encodeBase64(encoder.encode(text));
}

/**
 * The emulator's binary input (each character one byte, as mouse reports are) in base64: the
 * character codes are the bytes, never re-encoded as UTF-8.
 */
export function encodeInputBinary(binary: string): string {
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i) & 255;
  return encodeBase64(bytes);
}

/** Thrown for text that is not standard base64. */
export class InvalidBase64Error extends Error {
  constructor(reason: string) {
    super(`invalid base64: ${reason}`);
    this.name = "InvalidBase64Error";
  }
}

function decodeWithTable(text: string): Uint8Array {
  if (text.length % 4 !== 0) throw new InvalidBase64Error("length is not a multiple of 4");
  let pad = 0;
  if (text.length > 0 && text.charCodeAt(text.length - 1) === 61) pad++;
  if (text.length > 1 && text.charCodeAt(text.length - 2) === 61) pad++;
  const out = new Uint8Array((text.length / 4) * 3 - pad);
  let o = 0;
  for (let i = 0; i < text.length; i += 4) {
    const last = i + 4 === text.length;
    const a = DECODE[text.charCodeAt(i) & 255] | (text.charCodeAt(i) > 255 ? INVALID : 0);
    const b = DECODE[text.charCodeAt(i + 1) & 255] | (text.charCodeAt(i + 1) > 255 ? INVALID : 0);
    const c = DECODE[text.charCodeAt(i + 2) & 255] | (text.charCodeAt(i + 2) > 255 ? INVALID : 0);
    const d = DECODE[text.charCodeAt(i + 3) & 255] | (text.charCodeAt(i + 3) > 255 ? INVALID : 0);
    if (a >= 64 || b >= 64) throw new InvalidBase64Error(`bad character at ${i}`);
    if (c === PAD || d === PAD) {
      if (!last || (c === PAD && d !== PAD) || c === INVALID || d === INVALID) throw new InvalidBase64Error(`misplaced padding at ${i}`);
      out[o++] = (a << 2) | (b >> 4);
      if (c !== PAD) out[o++] = ((b & 15) << 4) | (c >> 2);
      continue;
    }
    if (c >= 64 || d >= 64) throw new InvalidBase64Error(`bad character at ${i}`);
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = n >> 16;
    out[o++] = (n >> 8) & 255;
    out[o++] = n & 255;
  }
  return out;
}

/** The bytes of standard, padded base64; `InvalidBase64Error` for anything else. */
export function decodeBase64(text: string): Uint8Array {
  if (nativeFromBase64) {
    try {
      return nativeFromBase64(text, { alphabet: "base64", lastChunkHandling: "strict" });
    } catch {
      throw new InvalidBase64Error("rejected by the decoder");
    }
  }
  return decodeWithTable(text);
}

/** The table decoder itself, for tests on engines that have their own. */
export const decodeBase64WithTable = decodeWithTable;

/** The byte lists one after another in one array. */
export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  let length = 0;
  for (const p of parts) length += p.length;
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/**
 * What of `held` is not already at the end of `replayed`: `held` without its longest start that
 * equals an end of `replayed`. Output that arrived while the scroll-back loaded may repeat the
 * scroll-back's last bytes; only what follows them is new.
 */
export function bytesAfterOverlap(replayed: Uint8Array, held: Uint8Array): Uint8Array {
  if (held.length === 0 || replayed.length === 0) return held;
  // Knuth–Morris–Pratt: the failure table of `held`, then a run over the end of `replayed`;
  // linear in both lengths, whatever the bytes.
  const fail = new Int32Array(held.length);
  for (let i = 1, k = 0; i < held.length; i++) {
    while (k > 0 && held[i] !== held[k]) k = fail[k - 1];
    if (held[i] === held[k]) k++;
    fail[i] = k;
  }
  let matched = 0;
  for (let i = Math.max(0, replayed.length - held.length); i < replayed.length; i++) {
    while (matched > 0 && (matched === held.length || replayed[i] !== held[matched])) matched = fail[matched - 1];
    if (replayed[i] === held[matched]) matched++;
  }
  return held.subarray(matched);
}

/** Bytes handed to the emulator and not yet parsed, at most: it discards writes past 50,000,000. */
export const PACED_WRITE_LIMIT = 4 * 1024 * 1024;

/**
 * Hands output to the emulator in order, keeping at most `limit` bytes (or characters) handed over
 * and not yet parsed; the rest waits here until the emulator reports chunks done. A burst faster
 * than the emulator draws is then slower to show, never lost.
 */
export function pacedWriter(
  sink: (data: Uint8Array | string, done: () => void) => void,
  limit = PACED_WRITE_LIMIT,
): (data: Uint8Array | string) => void {
  const waiting: (Uint8Array | string)[] = [];
  let handed = 0;
  const pump = () => {
    while (waiting.length > 0 && (handed === 0 || handed + waiting[0]!.length <= limit)) {
      const data = waiting.shift()!;
      handed += data.length;
      sink(data, () => {
        handed -= data.length;
        pump();
      });
    }
  };
  return (data) => {
    if (data.length === 0) return;
    waiting.push(data);
    pump();
  };
}
