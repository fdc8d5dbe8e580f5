/** The look of the set-up editor's free-text inputs. */
export const setupInputClass =
  "h-9 rounded-md border border-border bg-surface-elevated px-3 font-mono text-[12px] text-text-primary outline-none placeholder:text-text-secondary focus:border-text-primary";

/** Commands, keys and values are typed exactly: no completion, correction or capitals. */
export const plainTextInput = {
  autoComplete: "off",
  autoCorrect: "off",
  autoCapitalize: "off",
  spellCheck: false,
} as const;
