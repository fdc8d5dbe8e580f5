// The URL opener from the real page: addresses reach the system handler (a recorder standing in for
// xdg-open on PATH), other schemes are refused, and `_blank` links open outside the window.
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir, waitFor } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

describe("the shell plug-in", () => {
  let desktop: Desktop;
  let host: Host;
  const bin = tempDir("opener");
  const log = join(bin.path, "opened.log");
  const opened = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);

  beforeAll(async () => {
    writeFileSync(join(bin.path, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
    chmodSync(join(bin.path, "xdg-open"), 0o755);
    desktop = await startDesktop();
    host = await launchHost(desktop, { env: { PATH: `${bin.path}:${process.env.PATH}` } });
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    bin.remove();
  });

  it("opens web addresses in the system handler and refuses other schemes", async () => {
    const open = (path: string) => host.session.evaluate("await window.__QUILLBECK__.invoke('shell.open', { path: arguments[0] })", path);
    expect(await open("https://example.com/tunnel?x=1&y=2")).toEqual({ ok: null });
    await waitFor("the recorder to run", () => opened().includes("https://example.com/tunnel?x=1&y=2"));
    for (const bad of ["javascript:alert(1)", "file:///etc/passwd", "quillbeck://auth/callback"])
      expect(await open(bad)).toEqual({ err: "shell.open: only http, https, mailto and tel addresses are opened" });
    expect(opened()).toEqual(["https://example.com/tunnel?x=1&y=2"]);
  });

  it("opens a _blank link outside and leaves a plain link to the window", async () => {
    // A listener after the watcher notes whether the click's navigation was cancelled, then cancels
    // it itself so that the journey's page stays.
    await host.session.execute(`
      document.body.insertAdjacentHTML("beforeend",
        '<a id="out" href="https://example.com/docs" target="_blank"><span id="inner">docs</span></a>' +
        '<a id="here" href="https://example.com/here">here</a>');
      window.__clicks = [];
      window.addEventListener("click", (e) => { window.__clicks.push(e.defaultPrevented); e.preventDefault(); });
    `);
    await host.session.execute(`document.getElementById("inner").click()`);
    await waitFor("the _blank link to open", () => opened().includes("https://example.com/docs"));
    await host.session.execute(`document.getElementById("here").click()`);
    expect(await host.session.execute("return window.__clicks")).toEqual([true, false]);
    // Give a wrongly opened link the time to reach the recorder, through one more round trip.
    await host.session.evaluate("await window.__QUILLBECK__.invoke('shell.open', { path: 'mailto:team@example.com' })");
    await waitFor("the mailto address", () => opened().includes("mailto:team@example.com"));
    expect(opened()).not.toContain("https://example.com/here");
  });
});
