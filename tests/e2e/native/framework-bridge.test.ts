// The framework's command bridge, events and channels, driven from the real page of the real host.
// Uses the host's test-only commands (present in builds with test hooks).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchHost, startDesktop, type Desktop, type Host } from "./harness.ts";

describe("the framework bridge in the real window", () => {
  let desktop: Desktop;
  let host: Host;
  beforeAll(async () => {
    desktop = await startDesktop();
    host = await launchHost(desktop);
  });
  afterAll(async () => {
    await host?.stop();
    await desktop?.stop();
  });

  it("answers an app command, on the main thread and as an async task", async () => {
    const { session } = host;
    const value = { text: "héllo → ✓", n: 42, list: [1, null, true], nested: { a: "b" } };
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('test_echo', { value: arguments[0] })", value))
      .toEqual({ ok: value });
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('test_echo_async', { value: 7 })")).toEqual({ ok: 7 });
    // An async task that panics rejects with the app's prefix, and the host keeps answering.
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('test_panic', { message: 'boom' })")).toEqual({
      err: "task panicked: boom",
    });
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('test_echo', { value: 1 })")).toEqual({ ok: 1 });
  });

  it("rejects unknown names, bad arguments and refused plug-in commands with plain strings", async () => {
    const { session } = host;
    const call = (name: string, args: unknown = {}) =>
      session.evaluate("await window.__QUILLBECK__.invoke(arguments[0], arguments[1])", name, args);
    for (const name of ["no_such_command", "Test_echo", "test_echo ", "test_ech", "test.nothing", "nope.granted"])
      expect(await call(name)).toEqual({ err: `invoke ${name}: command not found` });
    expect(await call("test_channel", { count: 3 })).toEqual({ err: 'invoke test_channel: argument "onEvent": missing' });
    expect(await call("test_emit", { event: 5 })).toEqual({
      err: 'invoke test_emit: argument "event": expected a string, got an integer',
    });
    expect(await call("test.granted")).toEqual({ ok: "granted" });
    expect(await call("test.refused")).toEqual({
      err: 'invoke test.refused: not allowed by the capabilities of window "main"',
    });
    // A channel the page never created.
    expect(await call("test_channel", { onEvent: { __qbChannel: 999 }, count: 1 })).toEqual({
      err: 'invoke test_channel: argument "onEvent": channel 999 does not exist',
    });
  });

  it("refuses messages that bypass the page runtime, and keeps running", async () => {
    const { session } = host;
    const raw = (message: unknown) =>
      session.evaluate(
        "await window.webkit.messageHandlers.quillbeck.postMessage(arguments[0]).catch((e) => { throw e.message; })",
        message,
      );
    expect((await raw(JSON.stringify({ cmd: "test_echo", args: {} }))).err).toBe(
      "invoke: refused: not the main frame of the app's page",
    );
    expect((await raw("{not json")).err).toBe("invoke: the message is not JSON");
    // A subframe of the app's own origin has the message handler but not the runtime's token.
    const fromFrame = await session.evaluate(`await new Promise((resolve) => {
      const f = document.createElement("iframe");
      f.src = "about:blank";
      f.onload = () => {
        const h = f.contentWindow.webkit.messageHandlers.quillbeck;
        h.postMessage(JSON.stringify({ cmd: "test_echo", args: {} })).then(
          (v) => resolve("answered: " + v), (e) => resolve(e.message));
      };
      document.body.appendChild(f);
    })`);
    expect(fromFrame.ok).toBe("invoke: refused: not the main frame of the app's page");
    expect(await session.evaluate("await window.__QUILLBECK__.invoke('test_echo', { value: 'still here' })")).toEqual({
      ok: "still here",
    });
  });

  it("delivers an event emitted natively to a page listener, until it unlistens", async () => {
    const { session } = host;
    const got = await session.evaluate(`await (async () => {
      const Q = window.__QUILLBECK__;
      const seen = [];
      let marker;
      const markerSeen = new Promise((resolve) => (marker = resolve));
      const unlisten = await Q.listen("framework-test://ping", (e) => seen.push(e.payload));
      await Q.listen("framework-test://marker", () => marker());
      await Q.invoke("test_emit", { event: "framework-test://ping", payload: { n: 1 } });
      await unlisten();
      await Q.invoke("test_emit", { event: "framework-test://ping", payload: { n: 2 } });
      // Events keep their order: once the marker is here, a second ping would have been too.
      await Q.invoke("test_emit", { event: "framework-test://marker", payload: null });
      await markerSeen;
      return seen;
    })()`);
    expect(got).toEqual({ ok: [{ n: 1 }] });
  });

  it("delivers 1,000 channel messages in order, all before the reply", async () => {
    const { session } = host;
    const got = await session.evaluate(`await (async () => {
      const I = window.__QUILLBECK_INTERNALS__;
      const seen = [];
      const id = I.createChannel((m) => seen.push(m.i));
      const reply = await I.invoke("test_channel", { onEvent: { __qbChannel: id }, count: 1000 });
      return { reply, countAtReply: seen.length, inOrder: seen.every((v, i) => v === i) };
    })()`);
    expect(got).toEqual({ ok: { reply: 1000, countAtReply: 1000, inOrder: true } });
  });
});
