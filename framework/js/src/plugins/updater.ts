// Self-update: check the configured manifest, download (with progress) and install a signed update.
import { Channel, invoke } from "../index.ts";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface Offer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(offer: Offer) {
    this.rid = offer.rid;
    this.version = offer.version;
    this.currentVersion = offer.currentVersion;
    this.date = offer.date;
    this.body = offer.body;
  }

  /** Downloads and verifies the update; `onEvent` sees Started, Progress… and Finished. */
  download(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return withChannel(onEvent, (channel) => invoke("updater.download", { rid: this.rid, onEvent: channel }));
  }

  /** Installs the downloaded update; it runs from the next start. */
  install(): Promise<void> {
    return invoke("updater.install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return withChannel(onEvent, (channel) => invoke("updater.download_and_install", { rid: this.rid, onEvent: channel }));
  }

  /** Forgets the update in the host (and its downloaded file). */
  close(): Promise<void> {
    return invoke("resources.close", { rid: this.rid });
  }
}

async function withChannel(onEvent: ((e: DownloadEvent) => void) | undefined, run: (c: Channel<DownloadEvent>) => Promise<unknown>) {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await run(channel);
  } finally {
    channel.close();
  }
}

/** Asks the update server; null when there is no newer version. */
export async function check(): Promise<Update | null> {
  const offer = await invoke<Offer | null>("updater.check");
  return offer ? new Update(offer) : null;
}
