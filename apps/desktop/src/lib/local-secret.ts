// The local daemon's administrative secret, read from its state directory by the host. Callers
// read it anew for each request and keep it nowhere.
import { invoke } from "@quillbeck/framework";

/** The text of the local secret file, unchanged; the command's failure passes through. */
export const readLocalSecret = (): Promise<string> => invoke<string>("daemon_read_local_secret");
