import type { ComponentPropsWithoutRef, Ref } from "react";
import { cn } from "../lib/cn";

export type InputProps = ComponentPropsWithoutRef<"input"> & { ref?: Ref<HTMLInputElement> };

export function Input({ className, type = "text", ...props }: InputProps) {
  return (
    <input
      type={type}
      className={cn(
        "h-10 w-full rounded-md border border-border bg-surface-elevated px-3 py-2 text-base text-text-primary",
        "placeholder:font-light placeholder:text-[#C4BFB8] placeholder:opacity-100",
        "outline-none focus-visible:ring-2 focus-visible:ring-focus-ring",
        "disabled:cursor-not-allowed disabled:opacity-50",
        "aria-invalid:border-danger aria-invalid:focus-visible:ring-danger",
        className,
      )}
      {...props}
    />
  );
}

export type InputPrefixedProps = Omit<InputProps, "prefix"> & {
  /** Fixed text shown before the input, e.g. the host part of an address. */
  prefix: string;
  /** Classes of the input itself; `className` goes to the surrounding box. */
  inputClassName?: string;
};

export function InputPrefixed({ prefix, className, inputClassName, type = "text", ...props }: InputPrefixedProps) {
  return (
    <div
      className={cn(
        "flex h-10 w-full items-center overflow-hidden rounded-[8px] border border-[#E8E5E0]",
        "focus-within:ring-2 focus-within:ring-[#2EA043]",
        className,
      )}
    >
      <span className="shrink-0 select-none px-3 text-sm text-[#9C9792]">{prefix}</span>
      <input
        type={type}
        className={cn(
          "h-full min-w-0 flex-1 bg-transparent pr-3 text-sm text-[#1A1A1A] outline-none",
          "placeholder:font-light placeholder:text-[#C4BFB8]",
          inputClassName,
        )}
        {...props}
      />
    </div>
  );
}
