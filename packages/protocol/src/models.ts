/** Price and age class of a Claude model, shown as a tag beside its label. */
export type ClaudeModelTier = "Premium" | "Standard" | "Fast" | "Legacy";

export type ClaudeModelGroup = "Fable" | "Opus" | "Sonnet" | "Haiku";

export interface ClaudeModel {
  id: string;
  label: string;
  tier: ClaudeModelTier;
  /** Set on exactly one model: the default choice of every model picker. */
  recommended?: true;
}

const model = (id: string, label: string, tier: ClaudeModelTier, recommended = false): ClaudeModel =>
  Object.freeze(recommended ? { id, label, tier, recommended: true as const } : { id, label, tier });

const group = (...models: ClaudeModel[]): ClaudeModel[] => Object.freeze(models) as ClaudeModel[];

/**
 * The Claude models offered by the application, by group, in display order.
 * Object keys keep their insertion order, so iterating the map gives the
 * groups in order. Shared and frozen: copy before changing.
 */
export const CLAUDE_MODEL_GROUPS: Record<ClaudeModelGroup, ClaudeModel[]> = Object.freeze({
  Fable: group(model("claude-fable-5", "Claude Fable 5", "Premium")),
  Opus: group(
    model("claude-opus-5", "Claude Opus 5", "Premium"),
    model("claude-opus-4-8", "Claude Opus 4.8", "Legacy"),
    model("claude-opus-4-7", "Claude Opus 4.7", "Legacy"),
    model("claude-opus-4-6", "Claude Opus 4.6", "Legacy"),
  ),
  Sonnet: group(
    model("claude-sonnet-5", "Claude Sonnet 5", "Standard", true),
    model("claude-sonnet-4-6", "Claude Sonnet 4.6", "Legacy"),
  ),
  Haiku: group(model("claude-haiku-4-5", "Claude Haiku 4.5", "Fast")),
});

/** Every model of `CLAUDE_MODEL_GROUPS`, flat, in the same order. */
export const CLAUDE_MODELS: ClaudeModel[] = Object.freeze(
  Object.values(CLAUDE_MODEL_GROUPS).flat(),
) as ClaudeModel[];
