// The terminal tab of one session: the scroll-back, then the live output of the session's daemon,
// the keys typed sent back as bytes, and the session's size following the tab's. The emulator is
// loaded when the first terminal opens, not with the app.
import { shell } from "@quillbeck/framework";
import { useEffect, useRef } from "react";
import { createLogger } from "../../lib/logger";
import { bytesAfterOverlap, concatBytes, decodeBase64, encodeInputBinary, encodeInputText, pacedWriter } from "../../lib/terminal-bytes";
import { useDaemonPoolStore } from "../../stores/daemon-pool";
import { useDevicesStore } from "../../stores/devices";
import { useWorkspaceViewStore } from "../../stores/workspace-view/provider";
import type { ITheme, Terminal } from "./terminal-emulator";

const log = createLogger("sessions");

export const TERMINAL_FONT_FAMILY = 'ui-monospace, SFMono-Regular, "SF Mono", Menlo, monospace';
/** Lines kept above the screen: a replayed 10,000-line scroll-back, wrapped, still scrolls. */
export const TERMINAL_SCROLLBACK = 25_000;
export const SESSION_ENDED_LINE = "\r\n\x1b[33mSession ended — start a new one with the + button above.\x1b[0m";
export const NOT_CONNECTED_LINE = "\r\n[daemon not connected]";
const FIRST_RESIZE_DELAY = 100;

/** The colours of the current theme, from the design tokens. */
export function terminalTheme(root: HTMLElement = document.documentElement): ITheme {
  const style = getComputedStyle(root);
  const background = style.getPropertyValue("--qb-color-surface").trim() || "#F8F7F5";
  const foreground = style.getPropertyValue("--qb-color-text-primary").trim() || "#1C1917";
  return { background, foreground, cursor: foreground, cursorAccent: background, selectionBackground: "rgba(56, 139, 253, 0.3)" };
}

/** Opens a link of the output in the system browser, only for web addresses. */
export function openTerminalLink(text: string): void {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    log.warn("link that is not an address ignored");
    return;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    log.warn("link ignored, not a web address:", url.protocol);
    return;
  }
  shell.open(url.href).catch((e: unknown) => log.warn("opening a link failed:", e instanceof Error ? e.message : String(e)));
}

/** The session's rows: one fewer than the emulator shows, at least 1. */
export const sessionRows = (rows: number) => Math.max(1, rows - 1);

export interface SessionTerminalProps {
  sessionId: string;
  daemonConnected?: boolean;
  deviceId?: string;
}

export function SessionTerminal({ sessionId, daemonConnected = true, deviceId }: SessionTerminalProps) {
  const container = useRef<HTMLDivElement>(null);
  const terminal = useRef<Terminal | null>(null);
  const store = useWorkspaceViewStore();
  const pool = useDaemonPoolStore((s) => s._pool);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    let ended = false;
    const cleanups: (() => void)[] = [];

    void import("./terminal-emulator").then(({ Terminal, FitAddon }) => {
      if (ended) return;
      const term = new Terminal({
        fontSize: 13,
        fontFamily: TERMINAL_FONT_FAMILY,
        cursorBlink: true,
        scrollback: TERMINAL_SCROLLBACK,
        theme: terminalTheme(),
        linkHandler: { activate: (_event, text) => openTerminalLink(text) },
      });
      terminal.current = term;
      const fit = new FitAddon();
      term.loadAddon(fit);
      term.open(element);
      term.element!.style.paddingLeft = "8px";
      const refit = () => {
        try {
          fit.fit();
        } catch (e) {
          log.debug("fit failed:", e instanceof Error ? e.message : String(e));
        }
      };
      refit();
      const firstRender = term.onRender(() => {
        firstRender.dispose();
        term.focus();
      });
      cleanups.push(() => firstRender.dispose());

      const themeWatch = new MutationObserver(() => (term.options.theme = terminalTheme()));
      themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
      const sizeWatch = new ResizeObserver(refit);
      sizeWatch.observe(element);
      cleanups.push(
        () => themeWatch.disconnect(),
        () => sizeWatch.disconnect(),
      );

      // Everything reaches the emulator through one paced queue, in order.
      const out = pacedWriter((data, done) => term.write(data, done));
      // Live output is held until the scroll-back is on screen, then written after it.
      let held: Uint8Array[] | null = [];
      const write = (bytes: Uint8Array) => {
        if (held) held.push(bytes);
        else out(bytes);
      };
      const flushHeld = (replayed: Uint8Array) => {
        const pending = held ? concatBytes(held) : new Uint8Array(0);
        held = null;
        const rest = bytesAfterOverlap(replayed, pending);
        if (rest.length > 0) out(rest);
      };
      const replay = store
        .getState()
        .loadSessionBuffer(sessionId)
        .then(
          (bytes) => {
            if (ended) return;
            if (bytes.length > 0) out(bytes);
            flushHeld(bytes);
          },
          (e: unknown) => {
            if (ended) return;
            log.warn("scroll-back failed:", sessionId, e instanceof Error ? e.message : String(e));
            out(SESSION_ENDED_LINE);
            flushHeld(new Uint8Array(0));
            store.getState().removeSession(sessionId);
          },
        );

      const target = deviceId ?? useDevicesStore.getState().localDeviceId ?? "";
      if (pool && target) pool.getOrConnect(target);
      const handle = target ? (pool?.getHandle(target) ?? null) : null;
      if (!handle) {
        // After the scroll-back, which may clear the screen.
        void replay.then(() => !ended && out(NOT_CONNECTED_LINE));
        return;
      }
      cleanups.push(
        handle.onMessage((message) => {
          if (message.type !== "session:output" || message.sessionId !== sessionId) return;
          let bytes: Uint8Array;
          try {
            bytes = decodeBase64(String(message.data));
          } catch {
            log.warn("output that is not base64 skipped:", sessionId);
            return;
          }
          write(bytes);
        }),
      );
      const input = term.onData((data) => handle.send({ type: "session:input", sessionId, data: encodeInputText(data) }));
      const binary = term.onBinary((data) => handle.send({ type: "session:input", sessionId, data: encodeInputBinary(data) }));
      const resize = term.onResize(({ cols, rows }) => handle.send({ type: "session:resize", sessionId, cols, rows: sessionRows(rows) }));
      const first = setTimeout(() => {
        refit();
        handle.send({ type: "session:resize", sessionId, cols: term.cols, rows: sessionRows(term.rows) });
      }, FIRST_RESIZE_DELAY);
      cleanups.push(
        () => input.dispose(),
        () => binary.dispose(),
        () => resize.dispose(),
        () => clearTimeout(first),
      );
    });

    return () => {
      ended = true;
      for (const c of cleanups.splice(0)) c();
      terminal.current?.dispose();
      terminal.current = null;
    };
  }, [sessionId, pool, deviceId, store]);

  return (
    <div className="relative h-full w-full bg-surface" onClick={() => terminal.current?.focus()}>
      <div ref={container} data-slot="session-terminal" data-session-id={sessionId} className="h-full w-full overflow-hidden" />
      {!daemonConnected && (
        <div data-slot="terminal-disconnected" className="absolute inset-0 flex items-center justify-center" style={{ backgroundColor: "color-mix(in srgb, var(--qb-color-surface, #F8F7F5) 70%, transparent)" }}>
          <span className="text-[13px] text-text-muted">Daemon disconnected — reconnecting…</span>
        </div>
      )}
    </div>
  );
}
