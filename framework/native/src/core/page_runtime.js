// The bridge's page runtime, injected at document start into the main frame of the app's own pages.
// It alone holds the page token the host checks, so only this frame's scripts reach the host.
(() => {
  "use strict";
  if (window.__QUILLBECK_INTERNALS__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillbeck;
  if (!handler) return;
  const token = "__QB_PAGE_TOKEN__";
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  // Channels: id -> { onmessage, received, waiters: [{count, resolve}] }.
  const channels = new Map();
  let nextChannel = 1;
  // Event listeners: handler id -> callback.
  const listeners = new Map();
  let nextListener = 1;

  function createChannel(onmessage) {
    const id = nextChannel++;
    channels.set(id, { onmessage, received: 0, waiters: [] });
    return id;
  }
  function setChannelHandler(id, onmessage) {
    const c = channels.get(id);
    if (c) c.onmessage = onmessage;
  }
  function dropChannel(id) {
    const c = channels.get(id);
    channels.delete(id);
    // Answers waiting for this channel's messages need not wait any more.
    if (c) for (const w of c.waiters) w.resolve();
  }
  function waitForChannel(id, count) {
    const c = channels.get(id);
    if (!c || c.received >= count) return null;
    return new Promise((resolve) => c.waiters.push({ count, resolve }));
  }

  function channelArgs(args) {
    const missing = [];
    for (const key of Object.keys(args)) {
      const v = args[key];
      if (v && typeof v === "object" && typeof v.__qbChannel === "number" && !channels.has(v.__qbChannel))
        missing.push([key, v.__qbChannel]);
    }
    return missing;
  }

  async function invoke(cmd, args) {
    if (typeof cmd !== "string") throw "invoke: the command name must be a string";
    if (args === undefined || args === null) args = {};
    let text;
    try {
      text = stringify({ cmd, args, token });
    } catch (e) {
      throw "invoke " + cmd + ": arguments are not JSON: " + (e && e.message ? e.message : String(e));
    }
    if (typeof args === "object" && !Array.isArray(args)) {
      // Re-read through JSON so Channel objects (toJSON) count by their wire form.
      const wire = parse(text).args;
      const missing = channelArgs(wire);
      if (missing.length)
        throw "invoke " + cmd + ': argument "' + missing[0][0] + '": channel ' + missing[0][1] + " does not exist";
    }
    let reply;
    try {
      reply = await post(text);
    } catch (e) {
      throw e && typeof e.message === "string" ? e.message : String(e);
    }
    let answer;
    try {
      answer = parse(reply);
    } catch (e) {
      throw "invoke " + cmd + ": the host's answer is not JSON";
    }
    if (!answer || typeof answer !== "object") throw "invoke " + cmd + ": the host's answer is not JSON";
    if (answer.ch) {
      const waits = [];
      for (const id of Object.keys(answer.ch)) {
        const w = waitForChannel(Number(id), answer.ch[id]);
        if (w) waits.push(w);
      }
      if (waits.length) await Promise.all(waits);
    }
    if ("err" in answer) throw answer.err;
    return answer.ok;
  }

  function deliver(items) {
    for (const item of items) {
      try {
        if (item[0] === 0) {
          const c = channels.get(item[1]);
          if (!c) continue;
          c.received++;
          if (c.onmessage) c.onmessage(item[2]);
          if (c.waiters.length) c.waiters = c.waiters.filter((w) => (c.received >= w.count ? (w.resolve(), false) : true));
        } else if (item[0] === 1) {
          for (const id of item[2]) {
            const cb = listeners.get(id);
            if (cb) cb({ event: item[1], id, payload: item[3] });
          }
        }
      } catch (e) {
        console.error("quillbeck: a bridge handler threw", e);
      }
    }
  }

  async function listen(event, callback) {
    const id = nextListener++;
    listeners.set(id, callback);
    try {
      await invoke("event.listen", { event, handler: id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return async () => {
      listeners.delete(id);
      await invoke("event.unlisten", { event, eventId: id });
    };
  }

  const internals = Object.freeze({
    invoke,
    deliver,
    createChannel,
    setChannelHandler,
    dropChannel,
    listen,
  });
  Object.defineProperty(window, "__QUILLBECK_INTERNALS__", { value: internals });
  Object.defineProperty(window, "__QUILLBECK__", {
    value: Object.freeze({ invoke, listen: (event, cb) => listen(event, (e) => cb(e)) }),
    configurable: true,
  });
})();
