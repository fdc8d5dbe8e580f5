// A private Xvfb display for window benches: resolves with its name (":<n>") and the process.
import { spawn } from "node:child_process";

export function startXvfb() {
  return new Promise((ok, fail) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let buf = "";
    xvfb.stdio[3].on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) ok({ display: `:${buf.trim()}`, proc: xvfb });
    });
    xvfb.once("exit", () => fail(new Error("Xvfb exited")));
  });
}
