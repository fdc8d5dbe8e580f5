// The local daemon as the web UI sees it. The boot waits for `hydrateDaemonStore` before it
// renders anything.
//
// This build has no daemon store yet: the boot step resolves at once. The daemon-store work
// replaces this module's body under the same name.

/** Boot step: first status read and the status-event subscription. */
export async function hydrateDaemonStore(): Promise<void> {}
