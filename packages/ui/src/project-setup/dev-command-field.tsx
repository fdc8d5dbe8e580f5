import { LabeledField } from "../primitives/labeled-field";
import { plainTextInput, setupInputClass } from "./input-styles";

export type DevCommandFieldProps = {
  value: string;
  onChange: (value: string) => void;
  label?: string;
  placeholder?: string;
};

export function DevCommandField({ value, onChange, label = "Dev command", placeholder = "pnpm dev" }: DevCommandFieldProps) {
  return (
    <LabeledField label={label}>
      <input
        value={value}
        onChange={(event) => onChange(event.target.value)}
        placeholder={placeholder}
        aria-label={label}
        {...plainTextInput}
        className={`${setupInputClass} w-full`}
      />
    </LabeledField>
  );
}
