// The `claude` that Claude sessions run here: the daemon's own executable in its fake-Claude
// mode (`quillbeck-daemon fake-claude --model <model>`), so the single-file install carries it.
// It names the model it was given and whether it holds a token (never the token), answers each
// line after a short burst of "thinking" output, and exits with a status naming a subscription
// failure when it has no token or when told to fail.
import { createInterface } from "node:readline";
import { CLAUDE_FAILURE_STATUS } from "./manager.ts";

const STATUS_OF = Object.fromEntries(Object.entries(CLAUDE_FAILURE_STATUS).map(([code, reason]) => [reason, Number(code)]));

export async function fakeClaude(args: string[]): Promise<number> {
  const at = args.indexOf("--model");
  const model = at >= 0 ? (args[at + 1] ?? "") : "";
  const hasToken = Boolean(process.env.CLAUDE_CODE_OAUTH_TOKEN);
  const out = (line: string) => process.stdout.write(`${line}\r\n`);
  out(`Claude (stand-in) — model ${model || "default"}, ${hasToken ? "signed in with a token" : "no token"}`);
  if (!hasToken) {
    out("Claude subscription unavailable: no token");
    return STATUS_OF.unavailable;
  }
  const fail = process.env.QUILLBECK_FAKE_CLAUDE_FAIL;
  if (fail && STATUS_OF[fail] !== undefined) {
    await new Promise((ok) => setTimeout(ok, 300));
    out(`Claude subscription ${fail}`);
    return STATUS_OF[fail];
  }
  const rl = createInterface({ input: process.stdin, crlfDelay: Infinity });
  for await (const line of rl) {
    for (let i = 0; i < 3; i++) {
      process.stdout.write(".");
      await new Promise((ok) => setTimeout(ok, 150));
    }
    out("");
    out(`claude: ${line}`);
  }
  return 0;
}
