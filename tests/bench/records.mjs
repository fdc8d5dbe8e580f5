// What a bench writes for the report (see report.mjs for the record's fields): one JSON object a
// line, appended to the file named by QUILLBECK_BENCH_RECORDS (set by run.mjs) and printed too, so
// a bench run by hand shows its figures.
import { appendFileSync } from "node:fs";

/** Appends one record (fields left undefined are dropped). */
export function writeRecord(record) {
  const line = JSON.stringify(record);
  console.log(line);
  if (process.env.QUILLBECK_BENCH_RECORDS) appendFileSync(process.env.QUILLBECK_BENCH_RECORDS, `${line}\n`);
}

