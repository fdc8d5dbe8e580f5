// process.restart from the real page: the host replaces itself and its page comes back; the
// deep-link URL it was started with is not handed to the new start again.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startProcess, tempDir, waitFor } from "../lib/processes.ts";
import { appOnBus, launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

describe("the process plug-in", () => {
  let desktop: Desktop;
  let host: Host;
  const scratch = tempDir("restart");
  const loads = join(scratch.path, "page-loads.log");
  const lines = () => (existsSync(loads) ? readFileSync(loads, "utf8").split("\n").filter(Boolean) : []);
  let pid = 0;

  beforeAll(async () => {
    desktop = await startDesktop();
    host = await launchHost(desktop, { args: ["quillbeck://invite/accept?token=once"], env: { QUILLBECK_TEST_PAGE_LOADS: loads } });
  });
  afterAll(async () => {
    // The restarted host is no longer the WebDriver session's (the session ended with the image
    // execv replaced): closing the session cannot end it, so it is ended here first.
    if (pid) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {}
      await waitFor("the restarted host to leave the bus", () => !appOnBus(desktop)).catch(() => {});
    }
    await host?.stop();
    await desktop?.stop();
    scratch.remove();
  });

  it("restarts the app and brings the page back", async () => {
    expect(lines()).toHaveLength(1);
    pid = Number(lines()[0].split(" ")[0]);
    // The call never answers: the process is replaced (and the WebDriver session ends with it).
    void host.session.execute("window.__QUILLBECK__.invoke('process.restart'); return null").catch(() => {});
    const after = await waitFor("the page of the new start", () => (lines().length >= 2 ? lines() : undefined));
    expect(after[1]).toBe(`${pid} main`);  // execv keeps the process id
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
    expect(args).toContain("--automation");
    expect(args.some((a) => a.startsWith("quillbeck:"))).toBe(false);
    // The new start holds the app's name on the bus again: a second launch hands over and ends.
    const second = startProcess(hostBinary, ["quillbeck://x"], { env: host.env });
    expect(await new Promise((ok) => second.child.once("exit", ok))).toBe(0);
    expect(lines()).toHaveLength(2);
  });
});
