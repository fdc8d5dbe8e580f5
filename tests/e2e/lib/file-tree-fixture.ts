// Seeded workspace trees for the file-tree and search benchmarks: the same seed always writes the
// same names, sizes and texts, so figures compare across runs and no tree is committed.
//   wide: one folder ("wide") of `files` files;
//   deep: `folders` folders ("deep/dNNNN") of `perFolder` files each.
// A file's text is a few lines of words picked by the seed, some of them non-ASCII.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export interface FileTreeFixture {
  /** Workspace-relative paths of every folder written, parents before children. */
  folders: string[];
  /** The number of files written. */
  files: number;
}

/** A small linear congruential generator: deterministic, good enough for fixture text. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 1) / 0x80000000;
  };
}

const WORDS = ["alpha", "beta", "gamma", "quill", "beck", "café", "été", "naïve", "delta", "omega", "ünïcode", "search", "tree", "node"];

function text(rand: () => number, index: number): string {
  const lines = 1 + Math.floor(rand() * 12);
  let out = "";
  for (let l = 0; l < lines; l++) {
    const words = 2 + Math.floor(rand() * 8);
    const parts: string[] = [];
    for (let w = 0; w < words; w++) parts.push(WORDS[Math.floor(rand() * WORDS.length)]);
    out += `${parts.join(" ")} ${index}\n`;
  }
  return out;
}

const pad = (n: number, width: number) => String(n).padStart(width, "0");

export function writeWideTree(root: string, { files = 100_000, seed = 1 } = {}): FileTreeFixture {
  const rand = seededRandom(seed);
  mkdirSync(join(root, "wide"), { recursive: true });
  for (let i = 0; i < files; i++) writeFileSync(join(root, "wide", `file-${pad(i, 6)}.txt`), text(rand, i));
  return { folders: ["wide"], files };
}

export function writeDeepTree(root: string, { folders = 1_000, perFolder = 100, seed = 1 } = {}): FileTreeFixture {
  const rand = seededRandom(seed);
  const written = ["deep"];
  for (let f = 0; f < folders; f++) {
    const folder = `deep/d${pad(f, 4)}`;
    mkdirSync(join(root, folder), { recursive: true });
    written.push(folder);
    for (let i = 0; i < perFolder; i++) writeFileSync(join(root, folder, `f${pad(i, 3)}.ts`), text(rand, f * perFolder + i));
  }
  return { folders: written, files: folders * perFolder };
}
