// Deep links from the real host: a URL given at launch waits for the page's listener, a URL given
// to a second launch reaches the running page over D-Bus, and the second launch ends.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { hostBinary, repoRoot, startProcess, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

const EVENT = "deep-link://new-url";

describe("the deep-link plug-in", () => {
  let desktop: Desktop;
  let host: Host;
  const first = "quillbeck://auth/callback?state=s1&customToken=t1";

  beforeAll(async () => {
    desktop = await startDesktop();
    host = await launchHost(desktop, { args: [first] });
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
  });

  it("holds the launch URL until the page listens, and reports it as current", async () => {
    const { session } = host;
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('deep-link.get_current')")).toEqual({ ok: [first] });
    // The app's own deep-link handler is the first listener (it subscribes at boot): it gets the
    // launch URL, whenever it started listening (its record hides the tokens).
    const received = await waitFor("the launch URL", async () => {
      const l = await session.execute<string[]>("return window.__QB_TEST_HOOKS__.deepLinks()");
      return l.length > 0 ? l : undefined;
    });
    expect(received).toEqual(["quillbeck://auth/callback?state=***&customToken=***"]);
    await session.evaluate(
      "(window.__links = [], await window.__QUILLBECK__.listen(arguments[0], (e) => window.__links.push(e.payload)), null)",
      EVENT,
    );
  });

  it("receives a URL that a second launch forwards, and the second launch ends", async () => {
    const second = "quillbeck://invite/accept?token=abc";
    const launch = startProcess(hostBinary, [second], { env: host.env });
    const code = await new Promise<number | null>((ok) => launch.child.once("exit", (c) => ok(c)));
    expect(code, launch.output()).toBe(0);
    const links = await waitFor("the forwarded URL", async () => {
      const l = await host.session.execute<string[][]>("return window.__links");
      return l.length > 0 ? l : undefined;
    });
    expect(links).toEqual([[second]]);
    // URLs of another scheme are not deep links.
    const other = startProcess(hostBinary, ["https://example.com/"], { env: host.env });
    await new Promise((ok) => other.child.once("exit", ok));
    await host.session.evaluate("await window.__QUILLBECK__.invoke('deep-link.get_current')");
    expect(await host.session.execute("return window.__links.length")).toBe(1);
  });

  it("takes a link that another program opens through the desktop entry", async () => {
    execFileSync(join(repoRoot, "framework/native/plugins/deep-link/install-desktop-entry.sh"), [hostBinary], {
      env: host.env,
      stdio: "ignore",
    });
    const link = "quillbeck://oauth/callback?provider=github&status=connected";
    execFileSync("gio", ["open", link], { env: host.env, stdio: "ignore" });
    const links = await waitFor("the link opened by another program", async () => {
      const l = await host.session.execute<string[][]>("return window.__links");
      return l.length > 1 ? l : undefined;
    });
    expect(links.at(-1)).toEqual([link]);
  });
});
