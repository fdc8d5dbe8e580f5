// The workspace page's keys and window events, on the document while the page's content is
// mounted, always acting on the page's current state through the latest handlers.
import { useEffect, useRef } from "react";
import { CLOSE_TAB_EVENT, OPEN_SEARCH_EVENT, QUICK_OPEN_EVENT, pageKeyAction, type PageKeyAction } from "./workspace-keys";

export type PageKeyHandlers = Record<PageKeyAction, () => void>;

const EVENTS: [string, PageKeyAction][] = [
  [CLOSE_TAB_EVENT, "close-tab"],
  [QUICK_OPEN_EVENT, "quick-open"],
  [OPEN_SEARCH_EVENT, "open-search"],
];

export function usePageKeys(handlers: PageKeyHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = pageKeyAction(e);
      if (!action) return;
      e.preventDefault();
      latest.current[action]();
    };
    const listeners = EVENTS.map(([type, action]) => [type, () => latest.current[action]()] as const);
    document.addEventListener("keydown", onKey);
    for (const [type, fn] of listeners) window.addEventListener(type, fn);
    return () => {
      document.removeEventListener("keydown", onKey);
      for (const [type, fn] of listeners) window.removeEventListener(type, fn);
    };
  }, []);
}
