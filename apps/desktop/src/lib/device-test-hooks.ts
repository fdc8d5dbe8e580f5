// Journey hooks of the device screens: whether the reconnect dialog was ever on screen since the
// page started (a dialog that shows for a single frame counts).
export interface DeviceTestHooks {
  reprovisionEverOpen(): boolean;
}

export function deviceTestHooks(): DeviceTestHooks {
  let seen = false;
  const look = () => {
    if (!seen && document.querySelector('[data-part="reprovision-dialog"]')) seen = true;
    if (seen) observer.disconnect();
  };
  const observer = new MutationObserver(look);
  observer.observe(document.documentElement, { childList: true, subtree: true });
  return {
    reprovisionEverOpen: () => {
      look();
      return seen;
    },
  };
}
