// Path helpers (POSIX) and the user's well-known folders.
import { invoke } from "../index.ts";

export type BaseDirectory =
  | "home" | "data" | "localData" | "config" | "cache" | "temp" | "runtime" | "desktop" | "document"
  | "download" | "picture" | "video" | "audio" | "public" | "template" | "appData" | "appLocalData"
  | "appConfig" | "appCache" | "appLog" | "executable" | "resource";

export const basename = (path: string, ext?: string) => invoke<string>("path.basename", { path, ext: ext ?? null });
export const dirname = (path: string) => invoke<string>("path.dirname", { path });
export const extname = (path: string) => invoke<string>("path.extname", { path });
export const isAbsolute = (path: string) => invoke<boolean>("path.is_absolute", { path });
export const join = (...paths: string[]) => invoke<string>("path.join", { paths });
export const normalize = (path: string) => invoke<string>("path.normalize", { path });
export const resolve = (...paths: string[]) => invoke<string>("path.resolve", { paths });
export const resolveDirectory = (directory: BaseDirectory, path?: string) =>
  invoke<string>("path.resolve_directory", { directory, path: path ?? null });
export const homeDir = () => resolveDirectory("home");
export const appDataDir = () => resolveDirectory("appData");
