// The runtime the host injects into its pages, run against a fake message handler: answers that
// overtake their channel messages are held back until those messages have arrived.
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";

const source = readFileSync(new URL("../../native/src/core/page_runtime.js", import.meta.url), "utf8").replace(
  "__QB_PAGE_TOKEN__",
  "t0ken",
);

type Post = (text: string) => Promise<string>;

/** Runs the runtime in a fresh global of its own; returns its internals. */
function installRuntime(post: Post): any {
  const sandbox: any = { JSON, Promise, Object, Map, Number, String, Error, console, setTimeout };
  sandbox.window = sandbox;
  sandbox.webkit = { messageHandlers: { quillbeck: { postMessage: post } } };
  runInNewContext(source, sandbox);
  return sandbox.__QUILLBECK_INTERNALS__;
}

describe("the page runtime", () => {
  it("sends the token, and answers with plain strings", async () => {
    const sent: any[] = [];
    const { invoke } = installRuntime(async (text) => {
      const m = JSON.parse(text);
      sent.push(m);
      if (m.cmd === "bad") return JSON.stringify({ err: "invoke bad: command not found" });
      if (m.cmd === "refused") throw new Error("invoke: refused: not the main frame of the app's page");
      if (m.cmd === "garbled") return undefined as unknown as string;
      return JSON.stringify({ ok: m.args });
    });
    expect(await invoke("echo", { a: 1 })).toEqual({ a: 1 });
    await expect(invoke("bad")).rejects.toBe("invoke bad: command not found");
    await expect(invoke("refused")).rejects.toBe("invoke: refused: not the main frame of the app's page");
    await expect(invoke("garbled")).rejects.toBe("invoke garbled: the host's answer is not JSON");
    await expect(invoke("echo", { big: BigInt(1) })).rejects.toMatch(/^invoke echo: arguments are not JSON: /);
    expect(sent[0]).toEqual({ cmd: "echo", args: { a: 1 }, token: "t0ken" });
  });

  it("holds an answer back until every channel message counted in it has arrived", async () => {
    const runtime: any = installRuntime(async (text) => {
      const { args } = JSON.parse(text);
      const id = args.onEvent.__qbChannel;
      // The answer arrives first; the three messages it counts come in two later deliveries.
      setTimeout(() => runtime.deliver([[0, id, "a"], [0, id, "b"]]), 5);
      setTimeout(() => runtime.deliver([[0, id, "c"]]), 10);
      return JSON.stringify({ err: "install failed: disk full", ch: { [id]: 3 } });
    });
    const seen: string[] = [];
    const id = runtime.createChannel((m: string) => seen.push(m));
    const outcome = await runtime
      .invoke("install", { onEvent: { __qbChannel: id } }).catch((e: unknown) => ({ rejected: e, seenAtAnswer: [...seen] }));
    expect(outcome).toEqual({ rejected: "install failed: disk full", seenAtAnswer: ["a", "b", "c"] });
  });

  it("dispatches events to the listener ids the host names", async () => {
    const runtime = installRuntime(async (text) => JSON.stringify({ ok: JSON.parse(text).args.handler ?? null }));
    const a: unknown[] = [];
    const b: unknown[] = [];
    await runtime.listen("x", (e: any) => a.push(e.payload));
    const unB = await runtime.listen("x", (e: any) => b.push(e.payload));
    runtime.deliver([[1, "x", [1, 2], { n: 1 }]]);
    await unB();
    runtime.deliver([[1, "x", [1], { n: 2 }]]);
    expect(a).toEqual([{ n: 1 }, { n: 2 }]);
    expect(b).toEqual([{ n: 1 }]);
  });
});
