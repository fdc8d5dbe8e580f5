// Runs before the page is parsed any further, so the stored theme is on the root element before
// the first frame is painted (module scripts run only after parsing, possibly after a first light
// frame). The boot applies the same rule again (src/lib/theme.ts, applyStoredTheme).
(function () {
  try {
    var stored = localStorage.getItem("quillbeck:appearance");
    if (stored === null) return;
    var state = (JSON.parse(stored) || {}).state;
    var theme = state && state.theme != null ? state.theme : "system";
    var dark = theme === "dark" || (theme === "system" && matchMedia("(prefers-color-scheme: dark)").matches);
    document.documentElement.classList.toggle("dark", dark);
  } catch (e) {
    // An unreadable value leaves the page light.
  }
})();
