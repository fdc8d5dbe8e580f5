// The page shown when the boot fails: the error's message as plain text, nothing else.

export function showBootFailure(error: unknown): void {
  const pre = document.createElement("pre");
  pre.dataset.bootFailure = "";
  pre.style.padding = "2rem";
  pre.style.color = "#c00";
  pre.style.whiteSpace = "pre-wrap";
  pre.textContent = error instanceof Error ? error.message : String(error);
  document.body.replaceChildren(pre);
}
