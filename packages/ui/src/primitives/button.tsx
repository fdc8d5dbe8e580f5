import { cva, type VariantProps } from "class-variance-authority";
import { LoaderCircle } from "lucide-react";
import type { ComponentPropsWithoutRef, Ref } from "react";
import { cn } from "../lib/cn";

export const buttonVariants = cva(
  [
    "inline-flex shrink-0 items-center justify-center gap-1.5 whitespace-nowrap rounded-lg font-medium",
    "transition-[color,background-color,border-color,opacity] duration-(--qb-duration-base) ease-(--qb-ease-standard)",
    "outline-none focus-visible:ring-2 focus-visible:ring-focus-ring focus-visible:ring-offset-2 focus-visible:ring-offset-surface",
    "disabled:pointer-events-none disabled:opacity-50",
  ],
  {
    variants: {
      variant: {
        primary: "bg-text-primary text-surface-elevated hover:opacity-90",
        secondary: "border border-border bg-surface-elevated text-text-primary hover:bg-surface",
        ghost: "bg-transparent text-text-primary hover:bg-surface-elevated",
        danger: "bg-[#C94040] text-white hover:bg-[#B33636]",
        outline: "border border-border bg-transparent text-text-primary hover:bg-surface-elevated",
      },
      size: {
        xs: "h-8 px-3.5 text-xs",
        sm: "h-[34px] px-4 text-[13px]",
        lg: "h-10 px-5 text-sm",
        icon: "size-9",
      },
    },
    defaultVariants: { variant: "primary", size: "sm" },
  },
);

export type ButtonVariant = NonNullable<VariantProps<typeof buttonVariants>["variant"]>;
export type ButtonSize = NonNullable<VariantProps<typeof buttonVariants>["size"]>;

export type ButtonProps = ComponentPropsWithoutRef<"button"> & {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Shows a spinner before the children and disables the button. */
  loading?: boolean;
  ref?: Ref<HTMLButtonElement>;
};

export function Button({ variant, size, loading = false, disabled, className, children, ...props }: ButtonProps) {
  return (
    <button
      className={cn(buttonVariants({ variant, size }), className)}
      disabled={loading || disabled}
      aria-busy={loading || undefined}
      {...props}
    >
      {loading && <LoaderCircle aria-hidden="true" data-slot="spinner" className="size-4 shrink-0 animate-spin" />}
      {children}
    </button>
  );
}
