// The plug-in clients against the bridge double: the command names and argument shapes the host
// declares, and the replies turned into the clients' types.
import { afterEach, describe, expect, it } from "vitest";
import { deepLink, shell, Store, updater, type DownloadEvent } from "../src/index.ts";
import { installBridgeDouble, type BridgeDouble, type ChannelEnd } from "../src/testing.ts";

let bridge: BridgeDouble | undefined;
afterEach(() => bridge?.uninstall());

describe("plug-in clients", () => {
  it("store: loads by name, tells a missing key from a stored null, saves", async () => {
    const data = new Map<string, unknown>([["nothing", null]]);
    bridge = installBridgeDouble({
      commands: {
        "store.load": ({ path }) => (path === "quillbeck-auth.json" ? 7 : 8),
        "store.get": ({ key }) => [data.get(key) ?? null, data.has(key)],
        "store.set": ({ key, value }) => void data.set(key, value),
        "store.save": () => null,
      },
    });
    const store = await Store.load("quillbeck-auth.json");
    expect(store.rid).toBe(7);
    await store.set("user", { uid: "u" });
    await store.set("gone", undefined);
    expect(await store.get("user")).toEqual({ uid: "u" });
    expect(await store.get("nothing")).toBeNull();
    expect(await store.get("missing")).toBeUndefined();
    await store.save();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["store.load", { path: "quillbeck-auth.json", defaults: null }],
      ["store.set", { rid: 7, key: "user", value: { uid: "u" } }],
      ["store.set", { rid: 7, key: "gone", value: null }],
      ["store.get", { rid: 7, key: "user" }],
      ["store.get", { rid: 7, key: "nothing" }],
      ["store.get", { rid: 7, key: "missing" }],
      ["store.save", { rid: 7 }],
    ]);
  });

  it("updater: an offer becomes an Update whose download streams its events", async () => {
    bridge = installBridgeDouble({
      commands: {
        "updater.check": () => ({ rid: 3, version: "0.9.0", currentVersion: "0.8.52", date: null, body: "notes" }),
        "updater.download": ({ rid, onEvent }) => {
          const channel = onEvent as ChannelEnd;
          expect(rid).toBe(3);
          channel.send({ event: "Started", data: { contentLength: 10 } });
          channel.send({ event: "Progress", data: { chunkLength: 10 } });
          channel.send({ event: "Finished" });
          return null;
        },
        "updater.install": () => {
          throw "updater.install: install: the app does not run from an install root";
        },
      },
    });
    const update = await updater.check();
    expect(update).toMatchObject({ version: "0.9.0", currentVersion: "0.8.52", body: "notes" });
    const events: DownloadEvent[] = [];
    await update!.download((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    await expect(update!.install()).rejects.toBe("updater.install: install: the app does not run from an install root");

    bridge.handle("updater.check", () => null);
    expect(await updater.check()).toBeNull();
  });

  it("deep links and the URL opener", async () => {
    bridge = installBridgeDouble({ commands: { "shell.open": () => null, "event.listen": () => null } });
    const got: string[][] = [];
    const stop = await deepLink.onOpenUrl((urls) => got.push(urls));
    bridge.emit(deepLink.DEEP_LINK_EVENT, ["quillbeck://auth/callback?state=x"]);
    expect(got).toEqual([["quillbeck://auth/callback?state=x"]]);
    await stop();
    await shell.open("https://example.com");
    expect(bridge.calls.at(-1)).toEqual({ cmd: "shell.open", args: { path: "https://example.com" } });
  });
});
