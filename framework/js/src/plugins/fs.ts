// File access within the window's grant (a fixed list of readable paths).
import { invoke } from "../index.ts";

/** Reads a granted file as text; any other path is refused. */
export function readTextFile(path: string): Promise<string> {
  return invoke<string>("fs.read_text_file", { path });
}
