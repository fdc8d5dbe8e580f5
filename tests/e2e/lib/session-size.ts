// A fresh terminal tells the daemon its size a moment after it opens. A shell that gets the resize
// while a typed command is accepted redraws its line amid the command's output, so journeys that
// type into a new terminal wait until the daemon has the size; the daemon applies it before any
// input that follows.
import { waitFor } from "./processes.ts";

/** The socket messages the daemon stand-in recorded. */
export type ReceivedMessages = () => Promise<readonly Record<string, unknown>[]>;

export function sessionSized(received: ReceivedMessages, sessionId: string): Promise<true> {
  return waitFor(`the daemon to have the size of session ${sessionId}`, async () =>
    (await received()).some((m) => m.type === "session:resize" && m.sessionId === sessionId) || undefined,
  );
}
