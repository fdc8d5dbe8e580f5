import * as SliderPrimitive from "@radix-ui/react-slider";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

export type SliderProps = Omit<
  ComponentPropsWithoutRef<typeof SliderPrimitive.Root>,
  "value" | "defaultValue" | "onValueChange" | "onChange" | "min" | "max" | "step"
> & {
  value: number;
  onChange: (value: number) => void;
  min: number;
  max: number;
  step?: number;
};

/** The value a slider reports for the underlying control's list of values. */
export function sliderValue(values: readonly number[], min: number): number {
  return values.length > 0 ? values[0] : min;
}

export function Slider({ value, onChange, min, max, step = 1, className, ...props }: SliderProps) {
  return (
    <SliderPrimitive.Root
      value={[value]}
      min={min}
      max={max}
      step={step}
      onValueChange={(values) => onChange(sliderValue(values, min))}
      className={cn("relative flex h-5 w-full touch-none select-none items-center", className)}
      {...props}
    >
      <SliderPrimitive.Track className="relative h-1 w-full grow overflow-hidden rounded-full bg-surface">
        <SliderPrimitive.Range className="absolute h-full bg-accent" />
      </SliderPrimitive.Track>
      <SliderPrimitive.Thumb
        aria-label="Value"
        className={cn(
          "block size-4 rounded-full border border-border bg-surface-elevated shadow-sm",
          "outline-none focus-visible:ring-2 focus-visible:ring-accent/40",
        )}
      />
    </SliderPrimitive.Root>
  );
}
