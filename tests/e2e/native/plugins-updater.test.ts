// Self-update from the real page: a loopback server offers a signed update; the host downloads it
// (progress on a channel), verifies it with the updater key and installs it into the versioned
// install root it runs from. A tampered artefact is refused and nothing changes; a host run from
// the build folder refuses to install.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync, chmodSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, repoRoot, tempDir } from "../lib/processes.ts";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";
import { stopHost } from "./plugins-support.ts";

const platform = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

interface Served {
  status?: number;
  version: string;
  artefact: Buffer;
  signature: string; // the signature file's text
}

describe("the updater plug-in", () => {
  let desktop: Desktop;
  let server: Server;
  let base = "";
  let served: Served;
  const work = tempDir("update");
  let good: Served;
  let homes = 0;

  beforeAll(async () => {
    // The update: a version folder's contents, signed with the updater key of this build.
    const payload = join(work.path, "payload");
    mkdirSync(join(payload, "bin"), { recursive: true });
    writeFileSync(join(payload, "bin/quillbeck"), "#!/bin/sh\necho 0.9.0\n");
    chmodSync(join(payload, "bin/quillbeck"), 0o755);
    mkdirSync(join(payload, "share"));
    writeFileSync(join(payload, "share/version.txt"), "0.9.0\n");
    const artefact = join(work.path, "quillbeck-0.9.0.tar.gz");
    execFileSync("tar", ["-czf", artefact, "-C", payload, "bin", "share"]);
    execFileSync("minisign", ["-S", "-s", join(repoRoot, "build/keys/updater.key"), "-m", artefact, "-t", "quillbeck 0.9.0"], {
      stdio: "ignore",
    });
    good = { version: "0.9.0", artefact: readFileSync(artefact), signature: readFileSync(`${artefact}.minisig`, "utf8") };
    served = good;

    server = createServer((req, res) => {
      if (req.url === "/updates/latest.json") {
        if (served.status) return res.writeHead(served.status).end();
        res.setHeader("content-type", "application/json");
        return res.end(
          JSON.stringify({
            version: served.version,
            notes: "Faster start",
            pub_date: "2026-12-01T10:00:00Z",
            platforms: {
              [platform]: { url: `${base}/artefact.tar.gz`, signature: Buffer.from(served.signature).toString("base64") },
            },
          }),
        );
      }
      if (req.url === "/artefact.tar.gz") {
        res.setHeader("content-length", String(served.artefact.length));
        return res.end(served.artefact);
      }
      res.writeHead(404).end();
    });
    await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
    base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
    desktop = await startDesktop();
  });
  afterAll(async () => {
    await desktop?.stop();
    await new Promise((ok) => server?.close(ok));
    work.remove();
  });

  // <root>/versions/0.8.52/bin/quillbeck (this build) and current -> versions/0.8.52.
  function installRoot(name: string): string {
    const root = join(work.path, name);
    mkdirSync(join(root, "versions/0.8.52/bin"), { recursive: true });
    copyFileSync(hostBinary, join(root, "versions/0.8.52/bin/quillbeck"));
    chmodSync(join(root, "versions/0.8.52/bin/quillbeck"), 0o755);
    symlinkSync("versions/0.8.52", join(root, "current"));
    return root;
  }

  // Each launch has a HOME of its own, removed with the work folder once every host has ended.
  async function launch(binary: string): Promise<Host> {
    const home = join(work.path, `home-${homes++}`);
    mkdirSync(home);
    return launchHost(desktop, { binary, home, env: { QUILLBECK_TEST_UPDATER_ENDPOINT: `${base}/updates/latest.json` } });
  }

  const call = (host: Host, cmd: string, args: unknown = {}) =>
    host.session.evaluate("await window.__QUILLBECK__.invoke(arguments[0], arguments[1])", cmd, args);

  // Downloads with a channel; resolves with the reply and the channel's messages.
  const download = (host: Host, rid: number) =>
    host.session.evaluate<{ reply: unknown; events: { event: string; data?: any }[] }>(
      `(async () => {
         const events = [];
         const id = window.__QUILLBECK_INTERNALS__.createChannel((m) => events.push(m));
         try {
           const reply = await window.__QUILLBECK__.invoke("updater.download", { rid: arguments[0], onEvent: { __qbChannel: id } });
           return { reply, events };
         } catch (e) { return { reply: { err: e }, events }; }
       })()`,
      rid,
    );

  it("offers only a newer version, and nothing on 204", async () => {
    const host = await launch(hostBinary);
    try {
      served = { ...good, status: 204 };
      expect(await call(host, "updater.check")).toEqual({ ok: null });
      served = { ...good, version: "0.8.52" };
      expect(await call(host, "updater.check")).toEqual({ ok: null });
      served = { ...good, version: "0.8.51" };
      expect(await call(host, "updater.check")).toEqual({ ok: null });
      served = { ...good, status: 500 };
      expect((await call(host, "updater.check")).err).toMatch(/^updater\.check: fetch .*: HTTP status 500$/);
      served = good;
      const offer = (await call(host, "updater.check")).ok as any;
      expect(offer).toMatchObject({ version: "0.9.0", currentVersion: "0.8.52", body: "Faster start", date: "2026-12-01T10:00:00Z" });
      // Run from the build folder: the download works, the install refuses and changes nothing.
      const { ok } = await download(host, offer.rid);
      expect(ok!.reply).toBeNull();
      expect((await call(host, "updater.install", { rid: offer.rid })).err).toMatch(
        /^updater\.install: install: the app does not run from an install root .*nothing was changed$/,
      );
    } finally {
      await stopHost(desktop, host);
    }
  });

  it("downloads, verifies and installs into the install root, keeping the previous version", async () => {
    const root = installRoot("root-good");
    served = good;
    const host = await launch(join(root, "current/bin/quillbeck"));
    try {
      expect(await call(host, "app.bundle_type")).toEqual({ ok: "install-root" });
      const offer = (await call(host, "updater.check")).ok as any;
      expect(offer.version).toBe("0.9.0");
      const { ok } = await download(host, offer.rid);
      expect(ok!.reply).toBeNull();
      const events = ok!.events;
      expect(events[0]).toEqual({ event: "Started", data: { contentLength: good.artefact.length } });
      expect(events.at(-1)).toEqual({ event: "Finished" });
      const progress = events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
      expect(progress).toBe(good.artefact.length);
      expect(await call(host, "updater.install", { rid: offer.rid })).toEqual({ ok: null });
      expect(readlinkSync(join(root, "current"))).toBe("versions/0.9.0");
      expect(readFileSync(join(root, "current/share/version.txt"), "utf8")).toBe("0.9.0\n");
      expect(readdirSync(join(root, "versions")).sort()).toEqual(["0.8.52", "0.9.0"]);
      // The installed download does not stay behind in the cache.
      expect(readdirSync(join(host.home, ".cache/dev.quillbeck.desktop/updates"))).toEqual([]);
    } finally {
      await stopHost(desktop, host);
    }
  });

  it("refuses a tampered artefact and changes nothing", async () => {
    const root = installRoot("root-tampered");
    const tampered = Buffer.from(good.artefact);
    tampered[tampered.length - 10] ^= 0xff;
    const host = await launch(join(root, "current/bin/quillbeck"));
    try {
      for (const variant of [
        { ...good, artefact: tampered },
        // A signature made with another key.
        { ...good, signature: otherKeySignature(work.path, good.artefact) },
      ]) {
        served = variant;
        const offer = (await call(host, "updater.check")).ok as any;
        const { ok } = await download(host, offer.rid);
        expect((ok!.reply as any).err).toMatch(/^updater\.download: verify the update: /);
        expect(ok!.events.map((e) => e.event)).not.toContain("Finished");
        expect((await call(host, "updater.install", { rid: offer.rid })).err).toBe(
          "updater.install: install: the update has not been downloaded",
        );
        served = good;
      }
      expect(readlinkSync(join(root, "current"))).toBe("versions/0.8.52");
      expect(readdirSync(join(root, "versions"))).toEqual(["0.8.52"]);
      expect(existsSync(join(root, ".current.next"))).toBe(false);
    } finally {
      await stopHost(desktop, host);
    }
  });
});

function otherKeySignature(dir: string, artefact: Buffer): string {
  const other = join(dir, "other");
  mkdirSync(other, { recursive: true });
  execFileSync("minisign", ["-G", "-f", "-W", "-p", join(other, "k.pub"), "-s", join(other, "k.key")], { stdio: "ignore" });
  writeFileSync(join(other, "a.tar.gz"), artefact);
  execFileSync("minisign", ["-S", "-s", join(other, "k.key"), "-m", join(other, "a.tar.gz")], { stdio: "ignore" });
  return readFileSync(join(other, "a.tar.gz.minisig"), "utf8");
}
