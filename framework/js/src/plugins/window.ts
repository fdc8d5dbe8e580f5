// The app's window: dragging and maximising from the page, and queries.
import { invoke } from "../index.ts";

export interface Size {
  width: number;
  height: number;
}
export interface Position {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  size: Size;
  position: Position;
  workArea: { size: Size; position: Position };
  scaleFactor: number;
}

/** Begins moving the window with the pointer (call on a mouse press in a drag region). */
export const startDragging = () => invoke<void>("window.start_dragging");
/** Maximises or restores the window (a double click in a drag region). */
export const toggleMaximize = () => invoke<void>("window.internal_toggle_maximize");
export const title = () => invoke<string>("window.title");
export const innerSize = () => invoke<Size>("window.inner_size");
export const outerSize = () => invoke<Size>("window.outer_size");
export const innerPosition = () => invoke<Position>("window.inner_position");
export const outerPosition = () => invoke<Position>("window.outer_position");
export const scaleFactor = () => invoke<number>("window.scale_factor");
export const isMaximized = () => invoke<boolean>("window.is_maximized");
export const isFullscreen = () => invoke<boolean>("window.is_fullscreen");
export const isFocused = () => invoke<boolean>("window.is_focused");
export const theme = () => invoke<"light" | "dark">("window.theme");
export const currentMonitor = () => invoke<Monitor | null>("window.current_monitor");
export const primaryMonitor = () => invoke<Monitor | null>("window.primary_monitor");
export const availableMonitors = () => invoke<Monitor[]>("window.available_monitors");
