// The pseudo-terminal itself: a resize is applied before the input sent after it, however long
// `stty -F` takes (here a stty that is slow to resize, first on PATH).
import { execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Pty } from "../src/sessions/pty.ts";

let dir: string;
let savedPath: string | undefined;

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "qb-pty-"));
  const stty = execFileSync("sh", ["-c", "command -v stty"], { encoding: "utf8" }).trim();
  writeFileSync(join(dir, "stty"), `#!/bin/sh\ncase "$1" in -F) sleep 0.4 ;; esac\nexec ${stty} "$@"\n`);
  chmodSync(join(dir, "stty"), 0o755);
  savedPath = process.env.PATH;
  process.env.PATH = `${dir}:${savedPath}`;
});

afterAll(() => {
  process.env.PATH = savedPath;
  rmSync(dir, { recursive: true, force: true });
});

describe("the pty", () => {
  it("hands input sent after a resize to the program once the resize is applied, in order", async () => {
    let out = "";
    const pty = new Pty(
      { argv: ["/bin/sh"], cwd: dir, env: { PATH: process.env.PATH, HOME: dir, PS1: "ready> " }, cols: 80, rows: 24, runDir: join(dir, "run") },
      (chunk) => (out += chunk.toString()),
    );
    try {
      await expect.poll(() => out, { timeout: 10_000 }).toContain("ready> ");
      pty.resize(100, 30);
      pty.resize(132, 41);
      pty.write(Buffer.from("stty size; "));
      pty.write(Buffer.from("echo done\n"));
      await expect.poll(() => out, { timeout: 10_000 }).toMatch(/^done\r?$/m);
      expect(out).toMatch(/^41 132\r?$/m);
    } finally {
      pty.kill();
      await pty.done;
    }
  });
});
