// Tunnels, USB devices, attached workspaces and session environments over the seeded daemon,
// and the workspace test controls absent from a build without the test setting.
import { execFileSync } from "node:child_process";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { APP_ORIGIN, DaemonSandbox, freePort, repoRoot, serve, waitFor } from "../src/harness.ts";
import { WorkspaceEnv } from "./workspace-env.ts";

let env: WorkspaceEnv;
let ws: string;
beforeAll(async () => {
  env = await WorkspaceEnv.start();
  ws = await env.seed([{ name: "app", bare: env.remote("app", { "a.txt": "a\n" }), runtimes: ["node"] }]);
});
afterAll(async () => {
  await env.dispose();
});

describe("tunnels", () => {
  it("creates and destroys fixture tunnels with their frames, and lists them", async () => {
    const sock = await env.socket();
    const made = await env.admin("POST", "/internal/test/tunnels", { workspaceId: ws, port: 3000 });
    expect(made.json).toEqual({ workspaceId: ws, port: 3000, url: "http://127.0.0.1:3000/", subdomain: `3000-${ws.slice(0, 8)}` });
    expect(await sock.next((f) => f.type === "tunnel:created")).toEqual({ type: "tunnel:created", worktreeId: ws, port: 3000, url: "http://127.0.0.1:3000/", subdomain: `3000-${ws.slice(0, 8)}` });
    await env.admin("POST", "/internal/test/tunnels", { workspaceId: ws, port: 4000, url: "javascript:alert(1)", subdomain: "odd" });
    expect((await env.request("GET", "/tunnels")).json).toEqual([
      { workspaceId: ws, port: 3000, url: "http://127.0.0.1:3000/", subdomain: `3000-${ws.slice(0, 8)}` },
      { workspaceId: ws, port: 4000, url: "javascript:alert(1)", subdomain: "odd" },
    ]);
    expect((await env.admin("POST", "/internal/test/tunnels", { workspaceId: ws, port: 3000, destroy: true })).status).toBe(204);
    expect(await sock.next((f) => f.type === "tunnel:destroyed")).toEqual({ type: "tunnel:destroyed", worktreeId: ws, port: 3000 });
    expect((await env.request("GET", "/tunnels")).json).toHaveLength(1);
    expect((await env.admin("POST", "/internal/test/tunnels", { workspaceId: ws, port: 70000 })).status).toBe(400);
    sock.close();
  });
});

describe("USB devices and attachments", () => {
  it("answers devices:list with the scripted devices, and records attach and detach per caller", async () => {
    const sock = await env.socket();
    await env.admin("POST", "/internal/test/usb-devices", { devices: [{ id: "usb-1", name: "Pixel", platform: "android", sourceDaemonId: "elsewhere" }] });
    sock.send({ type: "devices:list" });
    expect((await sock.next((f) => f.type === "devices:list")).devices).toEqual([{ id: "usb-1", name: "Pixel", platform: "android", sourceDaemonId: "elsewhere" }]);
    sock.send({ type: "devices:connect", workspaceId: ws });
    await expect.poll(async () => (await env.admin("GET", "/internal/test/attachments")).json).toEqual({ app: [ws] });
    sock.send({ type: "devices:disconnect", workspaceId: ws });
    await expect.poll(async () => (await env.admin("GET", "/internal/test/attachments")).json).toEqual({});
    sock.send({ type: "devices:connect", workspaceId: ws });
    await expect.poll(async () => (await env.admin("GET", "/internal/test/attachments")).json).toEqual({ app: [ws] });
    // A socket that closes lets go of what it attached.
    sock.close();
    await expect.poll(async () => (await env.admin("GET", "/internal/test/attachments")).json).toEqual({});
  });
});

describe("sessions of a workspace", () => {
  it("opens terminals in the workspace folder with its runtimes; a reconfiguration reaches new ones only", async () => {
    const sock = await env.socket();
    const run = async (command: string) => {
      sock.frames.length = 0;
      sock.send({ type: "session:create", workspaceId: ws, kind: "terminal", userId: "owner-1" });
      const created = await sock.next((f) => f.type === "session:created");
      const id = created.sessionId as string;
      sock.send({ type: "session:input", sessionId: id, data: Buffer.from(`${command}\n`).toString("base64") });
      return id;
    };
    const output = (id: string) =>
      Buffer.concat(sock.frames.filter((f) => f.type === "session:output" && f.sessionId === id).map((f) => Buffer.from(String(f.data), "base64"))).toString();
    const old = await run("echo RT=$QUILLBECK_RUNTIMES PWD=$(pwd)");
    await expect.poll(() => output(old), { timeout: 10_000 }).toMatch(/RT=node PWD=\S+/);
    expect(output(old)).toContain(`PWD=${execFileSync("realpath", [env.dir(ws)], { encoding: "utf8" }).trim()}`);
    expect((await env.request("POST", `/workspaces/${ws}/reconfigure`, { runtimes: ["node", "go"] })).status).toBe(204);
    const fresh = await run("echo RT=$QUILLBECK_RUNTIMES");
    await expect.poll(() => output(fresh), { timeout: 10_000 }).toMatch(/RT=node,go/);
    sock.frames.length = 0;
    sock.send({ type: "session:input", sessionId: old, data: Buffer.from("echo AGAIN=$QUILLBECK_RUNTIMES\n").toString("base64") });
    await expect.poll(() => output(old), { timeout: 10_000 }).toMatch(/AGAIN=node\r?\n/);
    sock.close();
  });
});

describe("without the test setting", () => {
  it("answers 404 to every workspace test control", async () => {
    const settings = JSON.parse(readFileSync(join(repoRoot, "config/settings.json"), "utf8"));
    const file = join(env.tmp, "settings-no-hooks.json");
    writeFileSync(file, JSON.stringify({ ...settings, testHooks: false }));
    const exe = join(env.tmp, "quillbeck-daemon-release");
    execFileSync(process.execPath, [join(repoRoot, "standins/daemon/scripts/build.mjs"), "--outfile", exe], { env: { ...process.env, QUILLBECK_SETTINGS: file } });
    const sandbox = new DaemonSandbox();
    copyFileSync(exe, sandbox.exe);
    const port = await freePort();
    const server = serve(sandbox, port);
    try {
      await waitFor("the daemon", async () => (await fetch(`http://127.0.0.1:${port}/status`, { headers: { origin: APP_ORIGIN } }).catch(() => null))?.ok);
      for (const [method, path] of [
        ["POST", "/internal/test/workspaces"],
        ["POST", "/internal/test/setup"],
        ["POST", "/internal/test/tunnels"],
        ["GET", "/internal/test/attachments"],
        ["GET", "/internal/test/reconfigurations"],
      ]) {
        const res = await fetch(`http://127.0.0.1:${port}${path}`, { method, headers: { origin: APP_ORIGIN, authorization: `Bearer ${sandbox.secret()}`, "content-type": "application/json" }, body: method === "POST" ? "{}" : undefined });
        expect(res.status, path).toBe(404);
      }
    } finally {
      await server.stop();
      await sandbox.dispose();
    }
  });
});
