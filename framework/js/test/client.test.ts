import { afterEach, describe, expect, it } from "vitest";
import { Channel, emit, emitTo, invoke, listen, once } from "../src/index.ts";
import { installBridgeDouble, type BridgeDouble } from "../src/testing.ts";

let bridge: BridgeDouble | undefined;
afterEach(() => bridge?.uninstall());

describe("invoke against the bridge double", () => {
  it("resolves with the result and rejects with plain strings", async () => {
    bridge = installBridgeDouble({
      commands: {
        echo: ({ value }) => value,
        fails: () => {
          throw new Error("step: cause");
        },
        fails_with_text: async () => {
          throw "other step: other cause";
        },
        "store.load": () => "loaded",
        "store.save": () => "saved",
      },
      allow: ["store.load"],
    });
    expect(await invoke("echo", { value: { a: [1, 2] } })).toEqual({ a: [1, 2] });
    const rejections = await Promise.all(
      ["fails", "fails_with_text", "missing", "store.save"].map((c) => invoke(c).then(() => "resolved", (e) => e)),
    );
    expect(rejections).toEqual([
      "step: cause",
      "other step: other cause",
      "invoke missing: command not found",
      'invoke store.save: not allowed by the capabilities of window "main"',
    ]);
    expect(await invoke("store.load")).toBe("loaded");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["echo", "fails", "fails_with_text", "missing", "store.save", "store.load"]);
  });

  it("rejects with a string when there is no bridge at all", async () => {
    await expect(invoke("anything")).rejects.toBe("native bridge unavailable");
  });
});

describe("channels", () => {
  it("delivers every message in order before the answer", async () => {
    bridge = installBridgeDouble({
      commands: {
        install: async ({ onEvent }) => {
          for (let i = 0; i < 100; i++) {
            onEvent.send({ i });
            if (i % 10 === 0) await Promise.resolve();
          }
          return "done";
        },
      },
    });
    const seen: number[] = [];
    const ch = new Channel<{ i: number }>((m) => seen.push(m.i));
    expect(await invoke("install", { onEvent: ch })).toBe("done");
    expect(seen).toEqual([...Array(100).keys()]);
    expect(bridge.calls[0].args).toEqual({ onEvent: { __qbChannel: ch.id } });
  });

  it("rejects a channel the page never created", async () => {
    bridge = installBridgeDouble({ commands: { install: () => null } });
    await expect(invoke("install", { onEvent: { __qbChannel: 404 } })).rejects.toBe(
      'invoke install: argument "onEvent": channel 404 does not exist',
    );
  });
});

describe("events", () => {
  it("reaches listeners until they unlisten; emit and emitTo go through the event commands", async () => {
    bridge = installBridgeDouble();
    const seen: unknown[] = [];
    const un = await listen<{ n: number }>("daemon://status", (e) => seen.push(e.payload));
    const first: unknown[] = [];
    await once("daemon://status", (e) => first.push(e.payload));
    bridge.emit("daemon://status", { n: 1 });
    await emit("daemon://status", { n: 2 });
    await emitTo("other-window", "daemon://status", { n: 3 });
    await un();
    bridge.emit("daemon://status", { n: 4 });
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
    expect(first).toEqual([{ n: 1 }]);
    expect(bridge.emitted).toEqual([
      { event: "daemon://status", payload: { n: 2 } },
      { event: "daemon://status", payload: { n: 3 }, target: "other-window" },
    ]);
    expect(bridge.listenerCount("daemon://status")).toBe(0);
  });

  it("installs the window.__QUILLBECK__ global", async () => {
    bridge = installBridgeDouble({ commands: { ping: () => "pong" } });
    expect(await (globalThis as any).__QUILLBECK__.invoke("ping")).toBe("pong");
  });
});
