// The app's webview.
import { invoke } from "../index.ts";
import type { Position, Size } from "./window.ts";

export const webviewSize = () => invoke<Size>("webview.webview_size");
export const webviewPosition = () => invoke<Position>("webview.webview_position");
export const allWebviews = () => invoke<{ label: string; windowLabel: string }[]>("webview.get_all_webviews");
export const toggleDevtools = () => invoke<void>("webview.internal_toggle_devtools");
