// Store files and scoped file reads from the real page: values survive a restart of the app in a
// private file, and fs.read_text_file reads exactly the granted path.
import { mkdirSync, statSync, symlinkSync, writeFileSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { tempDir } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { stopHost } from "./plugins-support.ts";

describe("the store and fs plug-ins", () => {
  let desktop: Desktop;
  const home = tempDir("home");
  let host: Host | undefined;

  beforeAll(async () => {
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
    home.remove();
  });

  it("keeps store values across a restart of the app, in a 0600 file", async () => {
    host = await launchHost(desktop, { home: home.path });
    const session = host.session;
    const call = (cmd: string, args: unknown = {}) =>
      session.evaluate("await window.__QUILLBECK__.invoke(arguments[0], arguments[1])", cmd, args);
    const rid = (await call("store.load", { path: "quillbeck-auth.json" })).ok as number;
    expect(typeof rid).toBe("number");
    expect(await call("store.load", { path: "quillbeck-auth.json" })).toEqual({ ok: rid });
    const session_value = { uid: "u1", tokens: { refresh: "r-1" }, list: [1, 2] };
    expect(await call("store.set", { rid, key: "firebase:authUser", value: session_value })).toEqual({ ok: null });
    expect(await call("store.set", { rid, key: "gone", value: 1 })).toEqual({ ok: null });
    expect(await call("store.delete", { rid, key: "gone" })).toEqual({ ok: true });
    expect(await call("store.save", { rid })).toEqual({ ok: null });
    expect(await call("store.load", { path: "../escape.json" })).toEqual({
      err: "store.load: store path: must hold only plain names",
    });
    expect(await call("store.get", { rid: 9999, key: "x" })).toEqual({ err: "store.get: no store with this id (load it first)" });
    await stopHost(desktop, host);
    host = undefined;

    const file = join(home.path, ".local/share/dev.quillbeck.desktop/stores/quillbeck-auth.json");
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(join(file, "..")).mode & 0o777).toBe(0o700);
    expect(JSON.parse(readFileSync(file, "utf8"))).toEqual({ "firebase:authUser": session_value });

    host = await launchHost(desktop, { home: home.path });
    const again = (cmd: string, args: unknown = {}) =>
      host!.session.evaluate("await window.__QUILLBECK__.invoke(arguments[0], arguments[1])", cmd, args);
    expect(await again("store.get_store", { path: "quillbeck-auth.json" })).toEqual({ ok: null });
    const rid2 = (await again("store.load", { path: "quillbeck-auth.json" })).ok as number;
    expect(await again("store.get", { rid: rid2, key: "firebase:authUser" })).toEqual({ ok: [session_value, true] });
    expect(await again("store.get", { rid: rid2, key: "gone" })).toEqual({ ok: [null, false] });
    expect(await again("store.entries", { rid: rid2 })).toEqual({ ok: [["firebase:authUser", session_value]] });
    expect(await again("store.length", { rid: rid2 })).toEqual({ ok: 1 });
  });

  it("reads the granted local-secret path and refuses siblings, '..' paths and links", async () => {
    host ??= await launchHost(desktop, { home: home.path });
    const folder = join(home.path, ".quillbeck");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "local-secret"), "s3cret");
    writeFileSync(join(folder, "other"), "not granted");
    mkdirSync(join(home.path, ".ssh"), { recursive: true });
    writeFileSync(join(home.path, ".ssh/id_ed25519"), "private");
    const read = (path: string) =>
      host!.session.evaluate("await window.__QUILLBECK__.invoke('fs.read_text_file', { path: arguments[0] })", path);
    expect(await read(join(folder, "local-secret"))).toEqual({ ok: "s3cret" });
    expect(await read(join(folder, "other"))).toEqual({ err: "fs.read_text_file: the path is not allowed by the scope" });
    expect(await read(`${folder}/../.ssh/id_ed25519`)).toEqual({
      err: 'fs.read_text_file: the path must not hold "." or ".." parts',
    });
    expect(await read(`${folder}/sub/../local-secret`)).toEqual({
      err: 'fs.read_text_file: the path must not hold "." or ".." parts',
    });
    // The granted name made a link to another file is refused too.
    const linkHome = tempDir("linkhome");
    try {
      await stopHost(desktop, host);
      mkdirSync(join(linkHome.path, ".quillbeck"), { recursive: true });
      symlinkSync(join(home.path, ".ssh/id_ed25519"), join(linkHome.path, ".quillbeck/local-secret"));
      host = await launchHost(desktop, { home: linkHome.path });
      expect(
        await host.session.evaluate(
          "await window.__QUILLBECK__.invoke('fs.read_text_file', { path: arguments[0] })",
          join(linkHome.path, ".quillbeck/local-secret"),
        ),
      ).toEqual({ err: "fs.read_text_file: the path is a symbolic link" });
    } finally {
      await stopHost(desktop, host);
      host = undefined;
      linkHome.remove();
    }
  });
});
