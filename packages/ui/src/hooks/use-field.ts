import { useCallback, useRef, useState } from "react";

/** What `useField` needs of a schema: a zod-style `safeParse`. */
export type FieldSchema = {
  safeParse(value: unknown): { success: true } | { success: false; error: { issues: ReadonlyArray<{ message: string }> } };
};

export type Field<T> = {
  value: T;
  setValue: (value: T) => void;
  error: string | null;
  touched: boolean;
  setTouched: (touched: boolean) => void;
  /** Checks the latest value given to `setValue` (also one set earlier in the same handler). */
  validate: () => boolean;
  reset: () => void;
};

export function useField<T>(defaultValue: T, schema: FieldSchema): Field<T> {
  const [value, setValueState] = useState<T>(defaultValue);
  const [error, setError] = useState<string | null>(null);
  const [touched, setTouched] = useState(false);
  const latest = useRef<T>(defaultValue);
  const initial = useRef<T>(defaultValue);
  const schemaRef = useRef(schema);
  schemaRef.current = schema;

  const setValue = useCallback((next: T) => {
    latest.current = next;
    setValueState(next);
  }, []);

  const validate = useCallback(() => {
    const result = schemaRef.current.safeParse(latest.current);
    if (result.success) {
      setError(null);
      return true;
    }
    setError(result.error.issues[0]?.message || "Invalid value");
    return false;
  }, []);

  const reset = useCallback(() => {
    latest.current = initial.current;
    setValueState(initial.current);
    setError(null);
    setTouched(false);
  }, []);

  return { value, setValue, error, touched, setTouched, validate, reset };
}
