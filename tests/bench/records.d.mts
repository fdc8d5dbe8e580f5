/** One figure as a bench writes it for the report (see report.mjs). */
export interface BenchRecord {
  id: string;
  value: number;
  floor: number | null;
  runs?: number;
  median?: number;
  p95?: number;
  min?: number;
  max?: number;
  notes?: string;
  [extra: string]: unknown;
}
export function writeRecord(record: BenchRecord): void;
