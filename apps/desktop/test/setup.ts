// The UI kit's test set-up (what its headless primitives and the theme read, and jsdom lacks).
import "../../../packages/ui/test/setup.ts";

// The router restores scroll positions; jsdom has no layout to scroll.
window.scrollTo = () => {};
