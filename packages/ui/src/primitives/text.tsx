import type { ComponentPropsWithoutRef, ElementType, ReactNode } from "react";
import { cn } from "../lib/cn";

export type TextVariant = "display" | "title" | "body" | "body-sm" | "caption" | "mono";

const variantClass: Record<TextVariant, string> = {
  display: "qb-display",
  title: "qb-title",
  body: "qb-body",
  "body-sm": "qb-body-sm",
  caption: "qb-caption",
  mono: "qb-mono",
};

const colorClass = {
  secondary: "text-text-secondary",
  danger: "text-danger",
} as const;

export type TextProps<E extends ElementType = "p"> = {
  as?: E;
  variant?: TextVariant;
  /** Overrides any colour class, including one passed in `className`. */
  color?: keyof typeof colorClass;
  className?: string;
  children?: ReactNode;
} & Omit<ComponentPropsWithoutRef<E>, "as" | "color" | "className" | "children">;

export function Text<E extends ElementType = "p">({ as, variant = "body", color, className, ...props }: TextProps<E>) {
  const Element: ElementType = as ?? "p";
  return <Element className={cn(variantClass[variant], className, color && colorClass[color])} {...props} />;
}

export function Label({ className, ...props }: ComponentPropsWithoutRef<"label">) {
  return <label className={cn("qb-body-sm font-medium text-text-primary", className)} {...props} />;
}
