import {
  closestCenter,
  DndContext,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { arrayMove, SortableContext, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import type { SetupCommand } from "@quillbeck/protocol";
import { X } from "lucide-react";
import { useRef } from "react";
import { cn } from "../lib/cn";
import { AddInline } from "./add-inline";
import { DragHandle } from "./drag-handle";
import { plainTextInput } from "./input-styles";

export type CommandListProps = {
  items: SetupCommand[];
  onChange: (items: SetupCommand[]) => void;
  onAdd: () => void;
  addLabel?: string;
};

type Point = { x: number; y: number };

const startPoint = (event: Event | null): Point | null =>
  event && "clientX" in event ? { x: (event as PointerEvent).clientX, y: (event as PointerEvent).clientY } : null;

export function CommandList({ items, onChange, onAdd, addLabel = "Add command" }: CommandListProps) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const rowsArea = useRef<HTMLDivElement>(null);
  // The area of the rows when the drag began; the rows move while others make room, the area not.
  const area = useRef<DOMRect | null>(null);

  const onDragStart = () => {
    area.current = rowsArea.current?.getBoundingClientRect() ?? null;
  };
  const onDragEnd = ({ active, over, activatorEvent, delta }: DragEndEvent) => {
    const start = startPoint(activatorEvent);
    const end = start && { x: start.x + delta.x, y: start.y + delta.y };
    const box = area.current;
    area.current = null;
    // The closest row is always found; a drop counts only when released over the rows.
    const overRows = !!end && !!box && end.x >= box.left && end.x <= box.right && end.y >= box.top && end.y <= box.bottom;
    if (!over || !overRows || over.id === active.id) return;
    const from = items.findIndex((item) => item.id === active.id);
    const to = items.findIndex((item) => item.id === over.id);
    if (from < 0 || to < 0) return;
    onChange(arrayMove(items, from, to));
  };

  return (
    <div className="flex flex-col gap-2">
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragStart={onDragStart} onDragEnd={onDragEnd}>
        <SortableContext items={items.map((item) => item.id)} strategy={verticalListSortingStrategy}>
          {items.length > 0 && (
            <div ref={rowsArea} className="flex flex-col gap-2" data-testid="command-rows">
              {items.map((item) => (
                <CommandRow
                  key={item.id}
                  item={item}
                  onEdit={(cmd) => onChange(items.map((other) => (other.id === item.id ? { ...other, cmd } : other)))}
                  onRemove={() => onChange(items.filter((other) => other.id !== item.id))}
                />
              ))}
            </div>
          )}
        </SortableContext>
      </DndContext>
      <AddInline label={addLabel} onClick={onAdd} />
    </div>
  );
}

function CommandRow({ item, onEdit, onRemove }: { item: SetupCommand; onEdit: (cmd: string) => void; onRemove: () => void }) {
  const { setNodeRef, setActivatorNodeRef, listeners, transform, transition, isDragging } = useSortable({ id: item.id });
  return (
    <div
      ref={setNodeRef}
      data-testid="command-row"
      data-dragging={isDragging || undefined}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn(
        "relative flex h-9 items-center gap-2 rounded-md border border-border bg-surface-elevated px-2",
        isDragging && "z-10 opacity-60",
      )}
    >
      <span ref={setActivatorNodeRef} {...listeners} className="flex touch-none">
        <DragHandle />
      </span>
      <input
        value={item.cmd}
        onChange={(event) => onEdit(event.target.value)}
        aria-label="Command"
        {...plainTextInput}
        className="min-w-0 flex-1 bg-transparent font-mono text-[12px] text-text-primary outline-none"
      />
      <button type="button" aria-label="Remove command" onClick={onRemove} className="text-text-secondary hover:text-text-primary">
        <X aria-hidden="true" className="size-3.5" />
      </button>
    </div>
  );
}
