import type { MouseEvent } from "react";
import { invoke } from "@quillbeck/framework";

/** Attribute that marks an element as a window drag region. */
export const DRAG_REGION_ATTR = "data-qb-drag-region";

/** Props that mark an element as a window drag region. */
export const dragRegion = { [DRAG_REGION_ATTR]: "" } as const;

/**
 * Mouse-down handler for a bar holding drag regions: a primary press directly on a marked element
 * starts moving the window; the second press of a double click toggles maximisation instead.
 * Presses on the bar's controls (unmarked children) are left alone.
 */
export function handleDragRegionMouseDown(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (!target || typeof target.hasAttribute !== "function" || !target.hasAttribute(DRAG_REGION_ATTR)) return;
  const command = event.detail === 2 ? "window.internal_toggle_maximize" : "window.start_dragging";
  // Without the native host (a plain browser, tests) there is no window to move.
  invoke(command).catch(() => {});
}
