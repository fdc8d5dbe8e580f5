// Clients of the framework's plug-ins, one namespace each.
export * as app from "./app.ts";
export * as deepLink from "./deep-link.ts";
export * as dialog from "./dialog.ts";
export * as fs from "./fs.ts";
export * as oauth from "./oauth.ts";
export * as path from "./path.ts";
export * as process from "./process.ts";
export * as shell from "./shell.ts";
export * as updater from "./updater.ts";
export * as webview from "./webview.ts";
export * as window from "./window.ts";
export { Store, type LoadOptions } from "./store.ts";
export { Update, type DownloadEvent } from "./updater.ts";
