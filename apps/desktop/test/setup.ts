import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// What the kit's headless primitives and the theme read, and jsdom lacks.
class ResizeObserverStub {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= ResizeObserverStub as unknown as typeof ResizeObserver;
window.matchMedia ??= ((query: string) => ({
  matches: false,
  media: query,
  onchange: null,
  addEventListener() {},
  removeEventListener() {},
  addListener() {},
  removeListener() {},
  dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

// The router restores scroll positions; jsdom has no layout to scroll.
window.scrollTo = () => {};

afterEach(() => cleanup());
