// The in-page half of the terminal benches, the same in Chromium (the harness page) and in the
// real window (the workspace page): plain script text that installs `window.__tb`, run there by
// Playwright or WebDriver. Times are the page's `performance.now()`; a line counts as drawn once
// the frame in which the emulator's rows (its DOM renderer) first show it has been rendered: the
// rows change in the emulator's animation frame callback, and a task queued there runs after that
// frame's rendering.
//
// `__tb.useSocket(how)` picks the socket the raw figures read and the commands go out on: the
// pool's own handle (`{ deviceId }`, the bench page) or a bare WebSocket (`{ url }`, the workspace
// page). `__tb.root` is the selector of the terminal's box.
export const TERMINAL_PAGE_SCRIPT = String.raw`
(() => {
  if (window.__tb) return;
  const tb = { root: "body" };
  window.__tb = tb;
  let sock = null;

  tb.useSocket = async (how) => {
    if (how.deviceId) {
      const handle = window.__terminalBench.handle(how.deviceId);
      if (!handle) throw new Error("no pool socket for " + how.deviceId);
      sock = { send: (m) => handle.send(m), on: (l) => handle.onMessage(l) };
      return;
    }
    const ws = new WebSocket(how.url);
    const listeners = new Set();
    ws.addEventListener("message", (e) => {
      if (typeof e.data !== "string") return;
      let m;
      try { m = JSON.parse(e.data); } catch { return; }
      for (const l of [...listeners]) l(m);
    });
    await new Promise((ok, fail) => {
      ws.addEventListener("open", ok, { once: true });
      ws.addEventListener("error", () => fail(new Error("bare socket did not open: " + how.url)), { once: true });
    });
    sock = { send: (m) => ws.send(JSON.stringify(m)), on: (l) => (listeners.add(l), () => listeners.delete(l)) };
  };

  /** Sends ASCII text to the session as typed input. */
  const input = (sessionId, text) => sock.send({ type: "session:input", sessionId, data: btoa(text) });
  tb.input = input;

  const rowsEl = () => document.querySelector(tb.root + " .xterm-rows");
  const rowTexts = (el = rowsEl()) => (el ? [...el.children].map((d) => (d.textContent || "").replace(/\u00a0/g, " ").trimEnd()) : []);
  const filled = (el) => rowTexts(el).filter((r) => r !== "");
  tb.rowTexts = rowTexts;
  tb.shows = (text) => (rowsEl()?.textContent || "").includes(text);

  /** Resolves with the time of the frame after the page first passes test (checked at each change). */
  const drawn = (test, what, timeoutMs = 180000) =>
    new Promise((ok, fail) => {
      let done = false;
      const finish = () => {
        done = true;
        observer.disconnect();
        clearTimeout(timer);
      };
      const check = () => {
        if (done || !test()) return;
        finish();
        // Changes come in the emulator's animation frame: a task queued now runs once it is painted.
        setTimeout(() => ok(performance.now()), 0);
      };
      const observer = new MutationObserver(check);
      const timer = setTimeout(() => {
        if (done) return;
        finish();
        fail(new Error("not drawn within " + timeoutMs + " ms: " + what));
      }, timeoutMs);
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      check();
    });
  tb.drawn = drawn;

  /** Resolves with the arrival time of the first output frame of the session whose text passes test. */
  const received = (sessionId, test, what, timeoutMs = 180000) =>
    new Promise((ok, fail) => {
      let text = "";
      const off = sock.on((m) => {
        if (m.type !== "session:output" || m.sessionId !== sessionId) return;
        text += atob(m.data);
        if (!test(text)) return;
        off();
        clearTimeout(timer);
        ok(performance.now());
      });
      const timer = setTimeout(() => {
        off();
        fail(new Error("not received within " + timeoutMs + " ms: " + what));
      }, timeoutMs);
    });

  /** Starts cat on an empty prompt and waits until it reads. */
  tb.startCat = async (sessionId) => {
    const seen = received(sessionId, (t) => t.includes("cat-ready"), "cat to start");
    input(sessionId, "echo cat-rea''dy; cat\r");
    await seen;
    await new Promise((ok) => setTimeout(ok, 200));
  };
  tb.stopCat = (sessionId) => input(sessionId, "\x03");

  const LETTERS = "abcdefghijklmnopqrstuvwxyz";
  const LINE = 40;

  /**
   * Keystroke to echo into a running cat, each key after the previous echo: through the emulator's
   * input path (an input event on its textarea) to the echoed key drawn, or (raw) sent on the socket
   * to the frame that carries its echo. Every 40 keys an Enter, not timed, waits for cat's copy.
   */
  tb.keys = async ({ sessionId, count, raw }) => {
    const textarea = document.querySelector(tb.root + " textarea");
    if (!raw && !textarea) throw new Error("no terminal textarea");
    const times = [];
    let line = "";
    for (let i = 0; i < count; i++) {
      const key = LETTERS[(i * 7 + 3) % 26];
      line += key;
      const want = line;
      const t0 = performance.now();
      if (raw) {
        const got = received(sessionId, (t) => t.includes(key), "the echo of " + key, 10000);
        input(sessionId, key);
        times.push((await got) - t0);
      } else {
        const got = drawn(() => filled().at(-1) === want, "the echo of " + want, 10000);
        textarea.dispatchEvent(new InputEvent("input", { data: key, inputType: "insertText", bubbles: true }));
        times.push((await got) - t0);
      }
      if (line.length === LINE || i === count - 1) {
        const copied = raw
          ? received(sessionId, (t) => t.includes("\r\n" + want + "\r\n"), "cat's copy", 10000)
          : drawn(() => { const f = filled(); return f.at(-1) === want && f.at(-2) === want; }, "cat's copy", 10000);
        input(sessionId, "\r");
        await copied;
        line = "";
      }
    }
    return times;
  };

  /**
   * Output throughput of one command: from sending it (with its Enter) until the line with marker
   * is drawn, or (raw) until the frame holding it arrives. Output bytes are counted on the socket
   * up to that frame; only the frames' ends are decoded to find the marker.
   */
  const EDGE = 4096; // base64 characters decoded at each end of a frame
  tb.throughput = async ({ sessionId, command, marker, raw }) => {
    let bytes = 0, tail = "", arrived = 0;
    let markerSeen;
    const markerIn = new Promise((ok, fail) => {
      markerSeen = ok;
      setTimeout(() => fail(new Error("the marker " + marker + " did not arrive")), 180000);
    });
    const off = sock.on((m) => {
      if (m.type !== "session:output" || m.sessionId !== sessionId || arrived) return;
      const d = String(m.data);
      bytes += (d.length / 4) * 3 - (d.endsWith("==") ? 2 : d.endsWith("=") ? 1 : 0);
      // The marker is followed by its line end and the prompt, which holds the workspace's path.
      const head = atob(d.length > EDGE ? d.slice(0, EDGE) : d);
      const end = d.length > EDGE ? atob(d.slice(-EDGE)) : head;
      if ((tail + head).includes(marker) || end.includes(marker)) {
        arrived = performance.now();
        markerSeen();
      }
      tail = end;
    });
    const t0 = performance.now();
    const shown = raw ? null : drawn(() => tb.shows(marker), "the marker " + marker);
    input(sessionId, command + "\r");
    let t1;
    try {
      t1 = raw ? (await markerIn, arrived) : await shown;
    } finally {
      off();
    }
    return { bytes, ms: t1 - t0 };
  };

  /** Mount of the harness's terminal again ("Remount") to the line with marker drawn. */
  tb.remount = async ({ marker }) => {
    const before = rowsEl();
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Remount");
    const t0 = performance.now();
    const shown = drawn(() => { const el = rowsEl(); return !!el && el !== before && el.textContent.includes(marker); }, "the replayed " + marker);
    button.click();
    return (await shown) - t0;
  };

  /** The session's scroll-back written into an emulator already open beside the terminal, to marker drawn. */
  tb.bareWrite = async ({ sessionId, marker }) => {
    const bytes = await window.__terminalBench.buffer(sessionId);
    const box = document.querySelector(tb.root).getBoundingClientRect();
    const parent = document.createElement("div");
    parent.id = "bare-emulator";
    Object.assign(parent.style, { position: "fixed", left: box.left + "px", top: box.top + "px", width: box.width + "px", height: box.height + "px" });
    document.body.appendChild(parent);
    const term = await window.__terminalBench.openEmulator(parent);
    try {
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const rows = parent.querySelector(".xterm-rows");
      const t0 = performance.now();
      const shown = drawn(() => rows.textContent.includes(marker), "the bare write of " + marker);
      term.write(bytes);
      return (await shown) - t0;
    } finally {
      term.dispose();
      parent.remove();
    }
  };

  /** The median time between animation frames over n frames (the page's frame rate). */
  tb.frameInterval = async (frames) => {
    const n = frames || 120;
    const gaps = [];
    let last = await new Promise((ok) => requestAnimationFrame(ok));
    for (let i = 0; i < n; i++) {
      const now = await new Promise((ok) => requestAnimationFrame(ok));
      gaps.push(now - last);
      last = now;
    }
    gaps.sort((a, b) => a - b);
    return gaps[gaps.length >> 1];
  };

  /** Runs tb[name](arg) in the background; tb.job holds { ok } or { err } once it ends. */
  tb.start = (name, arg) => {
    tb.job = null;
    Promise.resolve()
      .then(() => tb[name](arg))
      .then((ok) => (tb.job = { ok: ok === undefined ? null : ok }), (e) => (tb.job = { err: String(e && e.message ? e.message : e) }));
  };
})();
`;

/** The median and the 95th percentile (nearest rank) of a list of times. */
export function percentiles(xs: number[]): { median: number; p95: number; min: number; max: number } {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  const median = s.length % 2 ? s[m]! : (s[m - 1]! + s[m]!) / 2;
  return { median, p95: s[Math.min(s.length - 1, Math.ceil(0.95 * s.length) - 1)]!, min: s[0]!, max: s.at(-1)! };
}

/** Output of about 48 MB in 120-column lines (119 characters and the line end; the pty sends CR LF). */
export const THROUGHPUT_LINES = 396_700;
const LINE_TEXT = "0123456789".repeat(12).slice(0, 119);

/** The command of throughput run n and the marker its last line shows (the command line does not). */
export function throughputCommand(n: number): { command: string; marker: string } {
  return { command: `yes ${LINE_TEXT} | head -n ${THROUGHPUT_LINES}; echo tp-$((1000+${n}))-end`, marker: `tp-${1000 + n}-end` };
}

/** The command that fills a session with 10,000 lines of 120 columns, and the marker of its last line. */
export const REPLAY_COMMAND = {
  command: "clear; awk 'BEGIN { for (i = 1; i <= 10000; i++) printf \"line-%05d %0109d\\n\", i, 0 }'; echo replay-$((500+1))-end",
  marker: "replay-501-end",
};
