// Deep links of the `quillbeck` scheme. The boot registers the handler beside the session restore.
//
// This build handles no deep-link targets yet: registering resolves at once and no URL-open events
// are subscribed to (the host keeps queuing them until a page listens). The identity client brings
// the handler into this module under the same name.

/** Boot step: subscribes to the URL-open events of the deep-link plug-in. */
export async function registerDeepLinkHandler(): Promise<void> {}
