// The Claude tool and SSH key commands, called from the page of the real window.
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

describe("developer tools from the page", () => {
  let desktop: Desktop;
  let host: Host;
  const home = tempDir("home");

  beforeAll(async () => {
    desktop = await startDesktop();
    // A fake claude on the login shell's PATH, put there by the profile as a user's set-up would.
    const bin = join(home.path, "tools");
    mkdirSync(bin);
    writeFileSync(join(bin, "claude"), "#!/bin/sh\n[ \"$1\" = --version ] && echo '2.1.0 (Claude Code)'\n");
    chmodSync(join(bin, "claude"), 0o755);
    writeFileSync(join(home.path, ".bash_profile"), `export PATH="${bin}:$PATH"\n`);
    mkdirSync(join(home.path, ".ssh"), { mode: 0o700 });
    execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-C", "ada@example.com", "-f",
      join(home.path, ".ssh/id_ed25519")]);
    host = await launchHost(desktop, { home: home.path, env: { SHELL: "/bin/bash" } });
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    home.remove();
  });

  it("detects the Claude tool through the login shell", async () => {
    const r = await host.session.evaluate<any>(`window.__QUILLBECK__.invoke("claude_detect_local")`);
    expect(r.err).toBeUndefined();
    expect(r.ok.installed).toBe(true);
    expect(r.ok.version).toContain("2.1.0");
    expect(r.ok.path).toBe(join(home.path, "tools/claude"));
  });

  it("scans the user's SSH keys", async () => {
    const r = await host.session.evaluate<any[]>(`window.__QUILLBECK__.invoke("scan_ssh_keys")`);
    expect(r.err).toBeUndefined();
    const key = r.ok!.find((k) => k.path.endsWith("/.ssh/id_ed25519"));
    expect(key).toBeDefined();
    expect(key.key_type).toBe("ed25519");
    expect(key.public_key).toBe(readFileSync(join(home.path, ".ssh/id_ed25519.pub"), "utf8").trim());
    expect(key.fingerprint).toMatch(/^SHA256:/);
  });
});
