// The SSH fixtures of the native journeys: a temporary HOME whose .ssh holds three keys made by the
// real ssh-keygen, and a fake `ssh` (first on the host's PATH) that lets each Git host in with the
// keys listed for it only, with a fake `xdg-open` recording the addresses it was asked to open.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { tempDir } from "../lib/processes.ts";

export const KEYS = ["id_ed25519", "id_rsa", "id_ecdsa"] as const;
/** Which keys each Git host knows. */
export const ALLOWED: Record<string, string[]> = { "github.com": ["id_ed25519"], "gitlab.com": ["id_rsa"] };

// Per host, accepts only the listed public keys: the key named by -i, else (as ssh's default
// identities would) any listed key present in ~/.ssh. Every run's arguments go to ssh.log.
const FAKE_SSH = `#!/bin/bash
printf '%s\\n' "$*" >> "$HOME/../ssh.log"
key=""; dest=""
while [ $# -gt 0 ]; do
  case "$1" in
    -i) key="$2"; shift 2 ;;
    -o) shift 2 ;;
    -*) shift ;;
    *) dest="$1"; shift ;;
  esac
done
host="\${dest#git@}"
allowed="$HOME/../allowed/$host"
if [ -n "$key" ]; then candidates=("$key"); else candidates=("$HOME"/.ssh/id_ed25519 "$HOME"/.ssh/id_rsa "$HOME"/.ssh/id_ecdsa "$HOME"/.ssh/id_ed25519_quillbeck); fi
for k in "\${candidates[@]}"; do
  [ -f "$k.pub" ] && [ -f "$allowed" ] || continue
  pub="$(cut -d' ' -f1-2 "$k.pub")"
  if grep -qxF "$pub" "$allowed"; then
    case "$host" in
      *github*) echo "Hi qb-tester! You've successfully authenticated, but GitHub does not provide shell access." >&2; exit 1 ;;
      *gitlab*) echo "Welcome to GitLab, @qb-tester!"; exit 0 ;;
    esac
  fi
done
echo "git@$host: Permission denied (publickey)." >&2
exit 255
`;

/** A journey home: <root>/home/.ssh with the three keys, <root>/allowed, <root>/bin with the fakes. */
export function makeHome() {
  const root = tempDir("git-step");
  const home = join(root.path, "home");
  const ssh = join(home, ".ssh");
  mkdirSync(ssh, { recursive: true, mode: 0o700 });
  const types: Record<string, string[]> = { id_ed25519: ["-t", "ed25519"], id_rsa: ["-t", "rsa", "-b", "2048"], id_ecdsa: ["-t", "ecdsa"] };
  for (const name of KEYS) execFileSync("ssh-keygen", ["-q", ...types[name]!, "-N", "", "-C", `${name}@journey`, "-f", join(ssh, name)]);
  mkdirSync(join(root.path, "allowed"));
  for (const [host, names] of Object.entries(ALLOWED)) {
    const lines = names.map((n) => readFileSync(join(ssh, `${n}.pub`), "utf8").split(" ").slice(0, 2).join(" "));
    writeFileSync(join(root.path, "allowed", host), lines.join("\n") + "\n");
  }
  const bin = join(root.path, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "ssh"), FAKE_SSH, { mode: 0o755 });
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${join(root.path, "opened.log")}'\n`, { mode: 0o755 });
  chmodSync(join(bin, "ssh"), 0o755);
  const fingerprint = (name: string) => execFileSync("ssh-keygen", ["-lf", join(ssh, `${name}.pub`)], { encoding: "utf8" }).split(" ")[1]!;
  const openedLog = join(root.path, "opened.log");
  return {
    root,
    /** Lets `host` in with the key `name` as well. */
    allow: (host: string, name: string) =>
      writeFileSync(
        join(root.path, "allowed", host),
        readFileSync(join(ssh, `${name}.pub`), "utf8").split(" ").slice(0, 2).join(" ") + "\n",
        { flag: "a" },
      ),
    home,
    ssh,
    bin,
    fingerprint,
    privateKey: (name: string) => readFileSync(join(ssh, name), "utf8"),
    opened: () => (existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter(Boolean) : []),
  };
}
