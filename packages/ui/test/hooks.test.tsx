import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDebouncedCallback, useField, type FieldSchema } from "../src";

describe("useDebouncedCallback", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs only the last call of a burst, with the fn of the latest render", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { result, rerender } = renderHook(({ fn }) => useDebouncedCallback(fn, 100), {
      initialProps: { fn: first },
    });
    act(() => {
      result.current.call("a");
      vi.advanceTimersByTime(60);
      result.current.call("ab");
    });
    rerender({ fn: second });
    act(() => vi.advanceTimersByTime(99));
    expect(second).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledWith("ab");
    act(() => vi.advanceTimersByTime(1000));
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("flush runs the pending call at once and only once; with nothing pending it does nothing", () => {
    const fn = vi.fn();
    const { result } = renderHook(() => useDebouncedCallback(fn, 100));
    act(() => result.current.flush());
    expect(fn).not.toHaveBeenCalled();
    act(() => {
      result.current.call(1, 2);
      result.current.flush();
    });
    expect(fn).toHaveBeenCalledWith(1, 2);
    act(() => {
      result.current.flush();
      vi.advanceTimersByTime(500);
    });
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("cancel drops the pending call, so a later flush or timer runs nothing", () => {
    const fn = vi.fn();
    const { result } = renderHook(() => useDebouncedCallback(fn, 100));
    act(() => {
      result.current.call("x");
      result.current.cancel();
      result.current.flush();
      vi.advanceTimersByTime(500);
    });
    expect(fn).not.toHaveBeenCalled();
  });

  it("keeps flush and cancel for the component's life and renews call only with the delay", () => {
    const { result, rerender } = renderHook(({ fn, delay }) => useDebouncedCallback(fn, delay), {
      initialProps: { fn: () => {}, delay: 100 },
    });
    const before = result.current;
    rerender({ fn: () => {}, delay: 100 });
    expect(result.current.call).toBe(before.call);
    rerender({ fn: () => {}, delay: 200 });
    expect(result.current.call).not.toBe(before.call);
    expect(result.current.flush).toBe(before.flush);
    expect(result.current.cancel).toBe(before.cancel);
  });

  it("drops a pending call when the component unmounts", () => {
    const fn = vi.fn();
    const { result, unmount } = renderHook(() => useDebouncedCallback(fn, 100));
    act(() => result.current.call());
    unmount();
    vi.advanceTimersByTime(500);
    expect(fn).not.toHaveBeenCalled();
  });
});

// A zod-style schema: at least three characters.
const minThree: FieldSchema = {
  safeParse: (value) =>
    typeof value === "string" && value.length >= 3
      ? { success: true }
      : { success: false, error: { issues: [{ message: "Too short" }, { message: "second" }] } },
};
const silent: FieldSchema = { safeParse: () => ({ success: false, error: { issues: [] } }) };

describe("useField", () => {
  it("starts with the default value, no error and not touched", () => {
    const { result } = renderHook(() => useField("ab", minThree));
    expect(result.current).toMatchObject({ value: "ab", error: null, touched: false });
  });

  it("validate judges a value set earlier in the same handler", () => {
    const { result } = renderHook(() => useField("", minThree));
    let ok: boolean | undefined;
    act(() => {
      result.current.setValue("abcd");
      ok = result.current.validate();
    });
    expect(ok).toBe(true);
    expect(result.current.error).toBeNull();
    act(() => {
      result.current.setValue("a");
      ok = result.current.validate();
    });
    expect(ok).toBe(false);
    expect(result.current.error).toBe("Too short");
  });

  it("falls back to 'Invalid value' when the schema names no problem", () => {
    const { result } = renderHook(() => useField("x", silent));
    act(() => void result.current.validate());
    expect(result.current.error).toBe("Invalid value");
  });

  it("reset restores the default, clears the error and the touched flag", () => {
    const { result } = renderHook(() => useField("ab", minThree));
    act(() => {
      result.current.setValue("z");
      result.current.setTouched(true);
      result.current.validate();
    });
    expect(result.current).toMatchObject({ value: "z", error: "Too short", touched: true });
    act(() => result.current.reset());
    expect(result.current).toMatchObject({ value: "ab", error: null, touched: false });
    // After a reset, validate judges the default again.
    let ok: boolean | undefined;
    act(() => void (ok = result.current.validate()));
    expect(ok).toBe(false);
  });
});
