import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";

export type DebouncedCallback<A extends unknown[]> = {
  /** Stores the arguments as pending and restarts the timer; only the last call of a burst runs. */
  call: (...args: A) => void;
  /** Stops the timer and runs the pending call at once, if there is one. */
  flush: () => void;
  /** Stops the timer and drops the pending call. */
  cancel: () => void;
};

/**
 * Debounces `fn` by `delay` milliseconds. The call that finally runs uses the `fn` of the latest
 * render. `flush` and `cancel` keep their identity for the component's life; `call` changes only
 * with `delay`. A pending call is dropped when the component unmounts.
 */
export function useDebouncedCallback<A extends unknown[]>(
  fn: (...args: A) => void,
  delay: number,
): DebouncedCallback<A> {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pending = useRef<{ args: A } | null>(null);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) {
      clearTimeout(timer.current);
      timer.current = null;
    }
  }, []);

  const cancel = useCallback(() => {
    stopTimer();
    pending.current = null;
  }, [stopTimer]);

  const flush = useCallback(() => {
    stopTimer();
    const call = pending.current;
    pending.current = null;
    if (call) latest.current(...call.args);
  }, [stopTimer]);

  const call = useCallback(
    (...args: A) => {
      pending.current = { args };
      stopTimer();
      timer.current = setTimeout(() => {
        timer.current = null;
        const due = pending.current;
        pending.current = null;
        if (due) latest.current(...due.args);
      }, delay);
    },
    [delay, stopTimer],
  );

  useEffect(() => cancel, [cancel]);

  return useMemo(() => ({ call, flush, cancel }), [call, flush, cancel]);
}
