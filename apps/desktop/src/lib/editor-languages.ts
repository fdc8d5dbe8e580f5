// The editor's grammars by language id, each its own chunk fetched on first use. Only the code
// editor imports this module, so no grammar reaches the initial script.
import { StreamLanguage, type StreamParser } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { fileExtension, languageOf } from "./file-types";

async function legacy(load: () => Promise<StreamParser<unknown>>): Promise<Extension> {
  return StreamLanguage.define(await load());
}

const LOADERS: Record<string, (path: string) => Promise<Extension>> = {
  typescript: async (path) => (await import("@codemirror/lang-javascript")).javascript({ typescript: true, jsx: fileExtension(path) === "tsx" }),
  javascript: async (path) => (await import("@codemirror/lang-javascript")).javascript({ jsx: fileExtension(path) === "jsx" }),
  json: async () => (await import("@codemirror/lang-json")).json(),
  markdown: async () => (await import("@codemirror/lang-markdown")).markdown(),
  css: async () => (await import("@codemirror/lang-css")).css(),
  scss: async () => (await import("@codemirror/lang-sass")).sass(),
  html: async () => (await import("@codemirror/lang-html")).html(),
  go: async () => (await import("@codemirror/lang-go")).go(),
  rust: async () => (await import("@codemirror/lang-rust")).rust(),
  python: async () => (await import("@codemirror/lang-python")).python(),
  yaml: async () => (await import("@codemirror/lang-yaml")).yaml(),
  sql: async () => (await import("@codemirror/lang-sql")).sql(),
  xml: async () => (await import("@codemirror/lang-xml")).xml(),
  graphql: async () => (await import("cm6-graphql")).graphql(),
  ruby: () => legacy(async () => (await import("@codemirror/legacy-modes/mode/ruby")).ruby),
  shell: () => legacy(async () => (await import("@codemirror/legacy-modes/mode/shell")).shell),
  dockerfile: () => legacy(async () => (await import("@codemirror/legacy-modes/mode/dockerfile")).dockerFile),
  ini: () => legacy(async () => (await import("@codemirror/legacy-modes/mode/toml")).toml),
};

/** The grammar of a path's language, or null for plain text. */
export async function loadLanguage(path: string): Promise<Extension | null> {
  const load = LOADERS[languageOf(path)];
  return load ? load(path) : null;
}
