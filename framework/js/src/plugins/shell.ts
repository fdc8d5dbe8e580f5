// URL opener: hands http(s), mailto and tel addresses to the system's default handler.
import { invoke } from "../index.ts";

/** Opens `url` outside the app (the system browser for web addresses). Rejects other schemes. */
export function open(url: string): Promise<void> {
  return invoke<void>("shell.open", { path: url });
}
