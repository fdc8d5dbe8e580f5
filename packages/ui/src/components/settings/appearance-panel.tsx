import { LabeledField } from "../../primitives/labeled-field";
import { Slider } from "../../primitives/slider";
import { ThemeCard } from "./theme-card";
import type { ThemeChoice } from "./types";

export type AppearancePanelProps = {
  theme: ThemeChoice;
  onThemeChange: (theme: ThemeChoice) => void;
  fontSize: number;
  onFontSizeChange: (size: number) => void;
};

export const FONT_SIZE_MIN = 12;
export const FONT_SIZE_MAX = 20;

const LIGHT = "#F8F7F5";
const DARK = "#0A0E13";

const clampFontSize = (size: number) => Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, size));

const THEMES: readonly { choice: ThemeChoice; label: string; background: string }[] = [
  { choice: "light", label: "Light", background: LIGHT },
  { choice: "dark", label: "Dark", background: DARK },
  { choice: "system", label: "System", background: `linear-gradient(to right, ${LIGHT}, ${DARK})` },
];

export function AppearancePanel({ theme, onThemeChange, fontSize, onFontSizeChange }: AppearancePanelProps) {
  return (
    <div className="flex flex-col gap-5">
      <LabeledField label="Theme">
        <div className="grid grid-cols-3 gap-2">
          {THEMES.map((t) => (
            <ThemeCard
              key={t.choice}
              label={t.label}
              selected={t.choice === theme}
              onClick={() => onThemeChange(t.choice)}
              preview={<span data-slot="theme-preview" className="block size-full" style={{ background: t.background }} />}
            />
          ))}
        </div>
      </LabeledField>
      <LabeledField label={`Font size · ${fontSize}px`}>
        <Slider
          aria-label="Font size"
          // A stored size outside the range shows as given in the label; the slider stays within it.
          value={clampFontSize(fontSize)}
          onChange={(size) => onFontSizeChange(clampFontSize(size))}
          min={FONT_SIZE_MIN}
          max={FONT_SIZE_MAX}
          step={1}
        />
      </LabeledField>
    </div>
  );
}
