// The re-authentication dialog, the credentials notice, the tunnels sidebar (through the bridge
// double, as the host would see it) and the completion chime: its WAVE bytes, its player and the
// comparison that decides when it plays.
import { installBridgeDouble, type BridgeDouble } from "@quillbeck/framework/testing";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { completionChange, chimeWave, playChime, resetChimePlayer, useCompletionChime } from "../../src/components/workspace/completion-chime";
import { ReauthDialog } from "../../src/components/workspace/reauth-dialog";
import { SidebarTunnels } from "../../src/components/workspace/sidebar-tunnels";
import { StaleCredentialsNotice } from "../../src/components/workspace/stale-credentials-notice";
import { setLogAdapter } from "../../src/lib/logger";
import { useAuthStore } from "../../src/stores/auth";
import { useClaudeSetupStore } from "../../src/stores/claude-setup";

beforeEach(() => setLogAdapter(() => {}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("ReauthDialog", () => {
  const CAN = "Your Anthropic session has expired. Re-authenticate to resume your Claude sessions.";
  const OWNER = "The workspace owner's Claude subscription needs re-authentication. Contact the workspace owner to resolve this.";
  const TITLES = { expired: "Claude session expired", limited: "Usage limit reached", unavailable: "Claude unavailable" } as const;
  const OTHER_TEXT = { limited: "You have reached your Claude usage limit. Wait for it to reset or upgrade your plan.", unavailable: "Claude is temporarily unavailable. Try again later." } as const;
  const cases = (["expired", "limited", "unavailable"] as const).flatMap((reason) =>
    (["firebase-1", "firebase-2", null] as const).flatMap((failedUserId) =>
      [true, false].flatMap((isOwnerToken) => (["idle", "started"] as const).map((authStatus) => ({ reason, failedUserId, isOwnerToken, authStatus }))),
    ),
  );

  it.each(cases)("$reason, failed $failedUserId, owner token $isOwnerToken, $authStatus", ({ reason, failedUserId, isOwnerToken, authStatus }) => {
    // The identity-service id is what the failure names; the AppUser id is something else.
    useAuthStore.setState({ user: { uid: "firebase-1" } as never, appUser: { id: "app-1" } as never });
    const authenticate = vi.fn(async () => {});
    useClaudeSetupStore.setState({ authStatus, authenticate });
    const onClose = vi.fn();
    render(<ReauthDialog reason={reason} isOwnerToken={isOwnerToken} failedUserId={failedUserId} onClose={onClose} />);
    const mine = failedUserId === "firebase-1" || (failedUserId === null && !isOwnerToken);
    const can = reason === "expired" && mine;
    expect(screen.getByRole("heading").textContent).toBe(TITLES[reason]);
    expect(screen.getByText(can ? CAN : reason === "expired" ? OWNER : OTHER_TEXT[reason])).toBeTruthy();
    expect(screen.queryByText("Waiting for authentication...") !== null).toBe(can && authStatus === "started");
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    const buttons = screen.getAllByRole("button").map((b) => b.textContent);
    expect(buttons).toEqual(can ? (authStatus === "started" ? ["Dismiss"] : ["Dismiss", "Re-authenticate"]) : ["OK"]);
    if (buttons.includes("Re-authenticate")) {
      fireEvent.click(screen.getByRole("button", { name: "Re-authenticate" }));
      expect(authenticate).toHaveBeenCalledOnce();
    }
    fireEvent.click(screen.getByRole("button", { name: can ? "Dismiss" : "OK" }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("closes on Escape and on the overlay", async () => {
    useAuthStore.setState({ user: { uid: "firebase-1" } as never });
    useClaudeSetupStore.setState({ authStatus: "idle" });
    const onClose = vi.fn();
    render(<ReauthDialog reason="limited" isOwnerToken={false} failedUserId={null} onClose={onClose} />);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    const overlay = screen.getByRole("dialog").parentElement!;
    // The outside-pointer listener is attached a tick after opening.
    await new Promise((ok) => setTimeout(ok, 0));
    fireEvent.pointerDown(overlay);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("StaleCredentialsNotice", () => {
  it.each([
    [{ reason: "claude_token_expired", repoKey: "github:a/b" }, "Your Claude token has expired. Re-authenticate in Settings → Claude."],
    [{ reason: "git_auth_failed", repoKey: "github:acme/api" }, "Git authentication failed for github:acme/api. Reconnect your provider in Settings → Connections."],
    [{ reason: "git_auth_failed" }, "Git authentication failed for a repository. Reconnect your provider in Settings → Connections."],
  ] as const)("%o", (fields, text) => {
    const onDismiss = vi.fn();
    render(<StaleCredentialsNotice credentials={{ workspaceId: "w", userId: "u", ...fields }} onDismiss={onDismiss} />);
    expect(screen.getByText(text)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onDismiss).toHaveBeenCalledOnce();
  });
});

describe("SidebarTunnels", () => {
  let bridge: BridgeDouble;
  beforeEach(() => {
    bridge = installBridgeDouble({ commands: { "shell.open": () => null } });
  });
  afterEach(() => bridge.uninstall());

  it("shows the empty state without tunnels", () => {
    render(<SidebarTunnels tunnels={[]} />);
    expect(screen.getByText("Tunnels").textContent).toBe("Tunnels");
    expect(screen.getByText("No active tunnels")).toBeTruthy();
    expect(screen.getByText("Tunnels are created automatically when a dev server starts")).toBeTruthy();
  });

  it("lists tunnels in order and opens only web addresses", async () => {
    const urls = ["https://app.tunnel.test/", "javascript:alert(1)", "quillbeck://auth", "mailto:a@b.test", "file:///etc/passwd", "http://127.0.0.1:5173/"];
    render(<SidebarTunnels tunnels={urls.map((url, i) => ({ workspaceId: "w", port: 3000 + i, url, subdomain: `sub-${i}` }))} />);
    expect(screen.getByText(/^Tunnels/).textContent).toBe("Tunnels · 6");
    const rows = screen.getAllByRole("button");
    expect(rows.map((r) => r.textContent)).toEqual(urls.map((url, i) => `sub-${i}:${3000 + i} → ${url}`));
    for (const r of rows) fireEvent.click(r);
    await vi.waitFor(() => expect(bridge.calls.filter((c) => c.cmd === "shell.open")).toHaveLength(2));
    expect(bridge.calls.filter((c) => c.cmd === "shell.open").map((c) => c.args)).toEqual([{ path: urls[0] }, { path: urls[5] }]);
  });
});

describe("the chime's sound", () => {
  const wave = chimeWave();
  const view = new DataView(wave.buffer);
  const text = (at: number, n: number) => String.fromCharCode(...wave.slice(at, at + n));
  const samples = Array.from({ length: view.getUint32(40, true) / 2 }, (_, i) => view.getInt16(44 + i * 2, true) / 32768);
  const span = (from: number, to: number) => samples.slice(Math.round(from * 44_100), Math.round(to * 44_100));
  /** Power of one frequency in a stretch of samples (Goertzel), scaled by its length. */
  const goertzel = (xs: number[], hz: number) => {
    const k = 2 * Math.cos((2 * Math.PI * hz) / 44_100);
    let a = 0;
    let b = 0;
    for (const x of xs) [a, b] = [x + k * a - b, a];
    return (a * a + b * b - k * a * b) / (xs.length * xs.length);
  };

  it("is a 0.48 s mono 16-bit PCM WAVE at 44100 Hz", () => {
    expect([text(0, 4), text(8, 4), text(12, 4), text(36, 4)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(view.getUint32(4, true)).toBe(wave.length - 8);
    expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true)]).toEqual([1, 1, 44_100, 16]);
    expect(samples).toHaveLength(21_168);
  });

  it("has 659 Hz, then 784 Hz, silence between and after, and peaks near -6.8 dB", () => {
    const first = span(0, 0.15);
    const second = span(0.2, 0.38);
    expect(goertzel(first, 659)).toBeGreaterThan(50 * goertzel(first, 784));
    expect(goertzel(first, 659 * 2)).toBeGreaterThan(goertzel(first, 1000));
    expect(goertzel(second, 784)).toBeGreaterThan(50 * goertzel(second, 659));
    expect(span(0.151, 0.199).every((x) => x === 0)).toBe(true);
    expect(span(0.381, 0.48).every((x) => x === 0)).toBe(true);
    const peak = 20 * Math.log10(Math.max(...samples.map(Math.abs)));
    expect(peak).toBeGreaterThan(-7.3);
    expect(peak).toBeLessThan(-6.3);
    // About 8 % less every 10 ms: the first tone's peak 100 ms in is near 0.92^10 of its start.
    const peakAt = (t: number) => Math.max(...span(t, t + 0.005).map(Math.abs));
    expect(peakAt(0.1) / peakAt(0)).toBeCloseTo(0.92 ** 10, 1);
  });
});

describe("the chime's player", () => {
  beforeEach(() => resetChimePlayer());

  it("makes one audio element, rewinds it for each chime and swallows a refused play", async () => {
    const made = vi.spyOn(window, "Audio");
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      expect(this.currentTime).toBe(0);
      return Promise.reject(new DOMException("not allowed", "NotAllowedError"));
    });
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    playChime();
    playChime();
    playChime();
    await new Promise((ok) => setTimeout(ok, 10));
    process.off("unhandledRejection", unhandled);
    expect(made).toHaveBeenCalledOnce();
    expect(String(made.mock.calls[0][0])).toMatch(/^data:audio\/wav;base64,UklGR/);
    expect(play).toHaveBeenCalledTimes(3);
    expect(unhandled).not.toHaveBeenCalled();
  });
});

describe("completion comparison", () => {
  const set = (...ids: string[]) => new Set(ids);
  it.each([
    ["a background session going idle chimes", set(), set("a"), "b", { chime: true, clear: null }],
    ["the active tab's session going idle is cleared without a chime", set(), set("a"), "a", { chime: false, clear: "a" }],
    ["two going idle in one change chime once", set(), set("a", "b"), null, { chime: true, clear: null }],
    ["an unchanged set chimes nothing", set("a"), set("a"), null, { chime: false, clear: null }],
    ["a session that went busy and idle again chimes again", set(), set("a"), null, { chime: true, clear: null }],
    ["one gone and none new chimes nothing", set("a", "b"), set("b"), null, { chime: false, clear: null }],
  ])("%s", (_, previous, current, active, expected) => {
    expect(completionChange(previous, current, active)).toEqual(expected);
  });

  it("the hook chimes once per change, clears the active tab's id and remembers the set", () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    resetChimePlayer();
    const clear = vi.fn();
    const { rerender } = renderHook(({ done, active }) => useCompletionChime(done, active, clear), { initialProps: { done: new Set<string>(["old"]), active: "t1" as string | null } });
    expect(play).not.toHaveBeenCalled();
    rerender({ done: new Set(["old", "a", "b"]), active: "t1" });
    expect(play).toHaveBeenCalledTimes(1);
    rerender({ done: new Set(["old", "a", "b"]), active: "t1" });
    expect(play).toHaveBeenCalledTimes(1);
    // Busy again, then idle again: new to the comparison, so it chimes again.
    rerender({ done: new Set(["old", "b"]), active: "t1" });
    rerender({ done: new Set(["old", "b", "a"]), active: "t1" });
    expect(play).toHaveBeenCalledTimes(2);
    act(() => rerender({ done: new Set(["old", "b", "a"]), active: "b" }));
    expect(clear).toHaveBeenCalledWith("b");
    expect(play).toHaveBeenCalledTimes(2);
  });
});
