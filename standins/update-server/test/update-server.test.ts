import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startUpdateServer, type UpdateServer } from "../src/index.ts";
import { dummyDaemon, standinSidecar } from "../src/release.ts";

const run = promisify(execFile);

interface Entry {
  url: string;
  signature: string;
  sha256: string;
}

let dir: string;
let server: UpdateServer;
let plain: UpdateServer;

async function manifest(prefix = "", target = server) {
  const res = await fetch(`${target.url}${prefix}/daemon/latest.json`);
  return { status: res.status, body: (await res.json()) as { version: string; platforms: Record<string, Entry> } };
}

/** Downloads the archive of `entry` and checks it with `minisign -V`; returns the tool's verdict. */
async function verify(entry: Entry, { prehashedOnly = true } = {}) {
  const res = await fetch(entry.url);
  expect(res.status).toBe(200);
  const bytes = Buffer.from(await res.arrayBuffer());
  const file = join(dir, "archive.tar.gz");
  await writeFile(file, bytes);
  await writeFile(`${file}.minisig`, entry.signature);
  const args = ["-V", "-p", join(dir, "publisher.pub"), "-m", file];
  if (prehashedOnly) args.push("-H");
  const ok = await run("minisign", args).then(
    () => true,
    () => false,
  );
  return { ok, bytes, file, sha256: createHash("sha256").update(bytes).digest("hex") };
}

beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), "qb-update-server-test-"));
  await run("minisign", ["-G", "-f", "-W", "-p", join(dir, "publisher.pub"), "-s", join(dir, "publisher.key")]);
  const options = {
    port: 0,
    secretKeyFile: join(dir, "publisher.key"),
    version: "1.2.3",
    content: { daemon: dummyDaemon("1.2.3"), sidecar: standinSidecar("1.2.3") },
  };
  server = await startUpdateServer({ ...options, testControls: true });
  plain = await startUpdateServer(options);
});

afterAll(async () => {
  await server?.close();
  await plain?.close();
  await rm(dir, { recursive: true, force: true });
});

describe("the regular release", () => {
  it("lists both platforms with archives that minisign verifies as prehashed and whose digest matches", async () => {
    const { status, body } = await manifest();
    expect(status).toBe(200);
    expect(body.version).toBe("1.2.3");
    for (const key of ["darwin-aarch64", "linux-x86_64"]) {
      const entry = body.platforms[key];
      expect(entry.url).toBe(`${server.url}/daemon/1.2.3/quillbeck-daemon-${key}.tar.gz`);
      expect(entry.signature).toMatch(/^untrusted comment: .*\n.+\ntrusted comment: .+\n.+\n$/);
      const got = await verify(entry);
      expect(got.ok).toBe(true);
      expect(entry.sha256).toBe(got.sha256);
    }
  });

  it("packs the daemon and its companion programs as executables", async () => {
    const { body } = await manifest();
    const { file } = await verify(body.platforms["linux-x86_64"]);
    const { stdout } = await run("tar", ["-tvzf", file]);
    const lines = stdout.trim().split("\n");
    expect(lines.map((l) => l.split(/\s+/).pop())).toEqual([
      "quillbeck-daemon",
      "sidecar/",
      "sidecar/tunnel-helper",
      "sidecar/vm-helper",
    ]);
    for (const l of lines.filter((l) => !l.endsWith("/"))) expect(l.startsWith("-rwxr-xr-x")).toBe(true);
    const out = join(dir, "unpacked");
    await run("mkdir", ["-p", out]);
    await run("tar", ["-xzf", file, "-C", out]);
    const { stdout: version } = await run(join(out, "quillbeck-daemon"), ["--version"]);
    expect(version.trim()).toBe("1.2.3");
  });

  it("serves the signature beside the archive and 404s unknown paths", async () => {
    const { body } = await manifest();
    const entry = body.platforms["darwin-aarch64"];
    expect(await (await fetch(`${entry.url}.minisig`)).text()).toBe(entry.signature);
    expect((await fetch(`${server.url}/daemon/9.9.9/quillbeck-daemon-linux-x86_64.tar.gz`)).status).toBe(404);
    expect((await fetch(`${server.url}/elsewhere`)).status).toBe(404);
    expect((await fetch(`${server.url}/daemon/latest.json`, { method: "POST" })).status).toBe(405);
  });
});

describe("test controls", () => {
  it("are off unless asked for", async () => {
    expect((await fetch(`${plain.url}/control/wrong-key/daemon/latest.json`)).status).toBe(404);
    expect((await fetch(`${server.url}/control/no-such-control/daemon/latest.json`)).status).toBe(404);
  });

  it("each produce their fault", async () => {
    const good = (await manifest()).body.platforms["linux-x86_64"];
    const entry = async (control: string) => {
      const m = await manifest(`/control/${control}`);
      return { status: m.status, entry: m.body.platforms["linux-x86_64"], body: m.body };
    };

    const tampered = await entry("tampered-archive");
    const t = await verify(tampered.entry);
    expect(t.ok).toBe(false);
    expect(tampered.entry.sha256).toBe(good.sha256);
    expect(t.sha256).not.toBe(good.sha256);

    const legacy = (await entry("legacy-signature")).entry;
    expect((await verify(legacy)).ok).toBe(false);
    expect((await verify(legacy, { prehashedOnly: false })).ok).toBe(true);

    const stranger = (await entry("wrong-key")).entry;
    expect((await verify(stranger, { prehashedOnly: false })).ok).toBe(false);

    const missing = (await entry("archive-404")).entry;
    expect((await fetch(missing.url)).status).toBe(404);

    const errorStatus = await entry("error-status");
    expect(errorStatus.status).toBe(500);
    expect((await verify(errorStatus.entry)).ok).toBe(true);

    const upper = (await entry("uppercase-digest")).entry;
    expect(upper.sha256).toBe(good.sha256.toUpperCase());

    const none = await entry("no-platform");
    expect(Object.keys(none.body.platforms)).not.toContain("linux-x86_64");
    expect(Object.keys(none.body.platforms)).not.toContain("darwin-aarch64");

    expect((await entry("empty-digest")).entry.sha256).toBe("");
  });

  it("keep archive addresses under their own prefix", async () => {
    const e = (await manifest("/control/nested-daemon")).body.platforms["darwin-aarch64"];
    expect(e.url.startsWith(`${server.url}/control/nested-daemon/daemon/`)).toBe(true);
    const v = await verify(e);
    expect(v.ok).toBe(true);
    const { stdout } = await run("tar", ["-tzf", v.file]);
    expect(stdout.split("\n")).toContain("dist/quillbeck-daemon");
  });
});
