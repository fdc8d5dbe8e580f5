// Deep links: URLs of the app's schemes, from the launch or from a later launch that handed them over.
import { invoke, listen, type UnlistenFn } from "../index.ts";

export const DEEP_LINK_EVENT = "deep-link://new-url";

/** The URLs the app was started with, or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("deep-link.get_current");
}

/**
 * Calls `handler` with each list of URLs that arrives. URLs that arrived before anyone listened
 * (the launch URL among them) are delivered to the first listener.
 */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (e) => handler(e.payload));
}
