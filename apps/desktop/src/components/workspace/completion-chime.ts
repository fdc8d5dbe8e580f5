// The chime played when a session finishes in a background tab: a two-note WAVE made here, one
// audio element made on the first chime and reused, and the comparison of completed-session sets
// that decides when it plays and which completion mark the active tab clears.
import { useEffect, useRef } from "react";

const RATE = 44_100;
const LENGTH_S = 0.48;
/** Start amplitude of each tone, about -6.8 dB of full scale. */
const START = 10 ** (-6.8 / 20);
/** Each tone loses about 8 % of its amplitude every 10 ms. */
const DECAY_PER_S = Math.log(0.92) / 0.01;
/** Highest value of sin(x) + 0.3 sin(2x): a tone with its partial peaks this much above its fundamental. */
const PARTIAL_PEAK = 1.1365;
const TONES = [
  { hz: 659.25, from: 0, to: 0.15 },
  { hz: 783.99, from: 0.2, to: 0.38 },
];

/** The chime as a WAVE file: 16-bit PCM, one channel, 44,100 samples per second. */
export function chimeWave(): Uint8Array {
  const samples = Math.round(RATE * LENGTH_S);
  const bytes = new Uint8Array(44 + samples * 2);
  const v = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  v.setUint32(4, 36 + samples * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true); // PCM
  v.setUint16(22, 1, true); // one channel
  v.setUint32(24, RATE, true);
  v.setUint32(28, RATE * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, "data");
  v.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i++) {
    const t = i / RATE;
    let x = 0;
    for (const tone of TONES) {
      if (t < tone.from || t >= tone.to) continue;
      const local = t - tone.from;
      // Scaled so a tone with its partial starts at the start amplitude.
      const a = (START / PARTIAL_PEAK) * Math.exp(DECAY_PER_S * local);
      x += a * (Math.sin(2 * Math.PI * tone.hz * local) + 0.3 * Math.sin(4 * Math.PI * tone.hz * local));
    }
    v.setInt16(44 + i * 2, Math.max(-32768, Math.min(32767, Math.round(x * 32767))), true);
  }
  return bytes;
}

let player: HTMLAudioElement | null = null;

function chimePlayer(): HTMLAudioElement {
  if (!player) {
    const wave = chimeWave();
    let binary = "";
    for (const b of wave) binary += String.fromCharCode(b);
    player = new Audio(`data:audio/wav;base64,${btoa(binary)}`);
  }
  return player;
}

/** Plays the chime from its start; a refused or failed play is ignored. */
export function playChime(): void {
  try {
    const audio = chimePlayer();
    audio.currentTime = 0;
    const played = audio.play() as Promise<void> | undefined;
    played?.catch(() => {});
  } catch {
    // No audio in this environment: no chime.
  }
}

/** For tests: forget the player so the next chime makes a new one. */
export function resetChimePlayer(): void {
  player = null;
}

export interface CompletionChange {
  chime: boolean;
  /** The active tab's session to clear from the completed set, if it is there. */
  clear: string | null;
}

/**
 * Compares the completed set with the one seen at the previous change: chime (once) when an id is
 * new and is not the active tab's; clear the active tab's id when it is completed.
 */
export function completionChange(previous: ReadonlySet<string>, current: ReadonlySet<string>, activeTabId: string | null): CompletionChange {
  let chime = false;
  for (const id of current) {
    if (!previous.has(id) && id !== activeTabId) {
      chime = true;
      break;
    }
  }
  return { chime, clear: activeTabId !== null && current.has(activeTabId) ? activeTabId : null };
}

/** Mounted by the workspace page with its active tab: chimes and clears as `completionChange` says. */
export function useCompletionChime(completedSessions: ReadonlySet<string>, activeTabId: string | null, clearCompleted: (sessionId: string) => void): void {
  const seen = useRef<ReadonlySet<string>>(completedSessions);
  useEffect(() => {
    const { chime, clear } = completionChange(seen.current, completedSessions, activeTabId);
    seen.current = completedSessions;
    if (chime) playChime();
    if (clear !== null) clearCompleted(clear);
  }, [completedSessions, activeTabId, clearCompleted]);
}
