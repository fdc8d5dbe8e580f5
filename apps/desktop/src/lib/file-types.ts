// What a workspace file opens as: the editor language by extension, or the image tab. The
// extension is the text after the last "." of the whole path (the whole path when it has none),
// lower-cased, so "api/Dockerfile" has the extension "api/dockerfile" and opens as plain text.

export const EXT_TO_LANG: Readonly<Record<string, string>> = {
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  json: "json",
  md: "markdown",
  css: "css",
  scss: "scss",
  html: "html",
  go: "go",
  rs: "rust",
  py: "python",
  rb: "ruby",
  sh: "shell",
  yaml: "yaml",
  yml: "yaml",
  toml: "ini",
  sql: "sql",
  graphql: "graphql",
  svg: "xml",
  xml: "xml",
  dockerfile: "dockerfile",
};

export const IMAGE_EXTENSIONS: readonly string[] = ["png", "jpg", "jpeg", "gif", "svg", "webp", "ico", "bmp", "avif"];

const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  svg: "image/svg+xml",
  webp: "image/webp",
  ico: "image/x-icon",
  bmp: "image/bmp",
  avif: "image/avif",
};

export function fileExtension(path: string): string {
  const dot = path.lastIndexOf(".");
  return (dot === -1 ? path : path.slice(dot + 1)).toLowerCase();
}

/** The editor language id of a path; "plaintext" for anything not in the table. */
export function languageOf(path: string): string {
  return Object.hasOwn(EXT_TO_LANG, fileExtension(path)) ? EXT_TO_LANG[fileExtension(path)] : "plaintext";
}

export function isImageFile(path: string): boolean {
  return IMAGE_EXTENSIONS.includes(fileExtension(path));
}

/** The image type an image file's blob must carry to show in an `<img>` (SVG needs its own). */
export function imageMimeType(path: string): string {
  return IMAGE_TYPES[fileExtension(path)] ?? "application/octet-stream";
}
