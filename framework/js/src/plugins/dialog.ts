// Native dialogs.
import { invoke } from "../index.ts";

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: "Ok" | "OkCancel" | "YesNo";
  okLabel?: string;
  cancelLabel?: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Shows a message; true when the user chose OK (or Yes). */
export function message(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke<boolean>("dialog.message", { message: text, ...options });
}

/** Asks for a file or folder (several with `multiple`); null when cancelled. */
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("dialog.open", { ...options });
}

/** Asks where to save; null when cancelled. */
export function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke<string | null>("dialog.save", { ...options });
}
