// Full reloads that start the application again from its first boot step.

/** Loads the start address "/" of the application: the page reloads at route "/". */
export function loadStartAddress(): void {
  window.history.replaceState(null, "", `${window.location.pathname}${window.location.search}#/`);
  window.location.reload();
}

export function reloadPage(): void {
  window.location.reload();
}
