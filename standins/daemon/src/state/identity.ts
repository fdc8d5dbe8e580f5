// identity.toml: the device identity. The app writes it on the skip path (device_id, api_token,
// api_base_url, provisioned_at as `key = "value"` lines); the daemon reads it at start and
// rewrites it on provisioning, so the provisioning survives restarts.
import { writeFileAtomic, readTextOrNull } from "./files.ts";

export interface DeviceIdentity {
  deviceId: string;
  apiToken: string;
  apiBaseUrl: string;
  provisionedAt: string;
}

/** UTC time as YYYY-MM-DDTHH:MM:SSZ. */
export function utcSeconds(date = new Date()): string {
  return date.toISOString().replace(/\.\d{3}Z$/, "Z");
}

function tomlString(value: string): string {
  let out = '"';
  for (const ch of value) {
    const code = ch.codePointAt(0)!;
    if (ch === '"') out += '\\"';
    else if (ch === "\\") out += "\\\\";
    else if (ch === "\n") out += "\\n";
    else if (ch === "\r") out += "\\r";
    else if (ch === "\t") out += "\\t";
    else if (code < 0x20 || code === 0x7f) out += `\\u${code.toString(16).padStart(4, "0")}`;
    else out += ch;
  }
  return out + '"';
}

export function formatIdentity(id: DeviceIdentity): string {
  return [
    `device_id = ${tomlString(id.deviceId)}`,
    `api_token = ${tomlString(id.apiToken)}`,
    `api_base_url = ${tomlString(id.apiBaseUrl)}`,
    `provisioned_at = ${tomlString(id.provisionedAt)}`,
  ].join("\n") + "\n";
}

/** Reads one TOML string value (basic or literal) at the start of `s`; null when malformed. */
function parseTomlString(s: string): { value: string; rest: string } | null {
  if (s.startsWith("'")) {
    const end = s.indexOf("'", 1);
    return end < 0 ? null : { value: s.slice(1, end), rest: s.slice(end + 1) };
  }
  if (!s.startsWith('"')) return null;
  let value = "";
  for (let i = 1; i < s.length; i++) {
    const ch = s[i];
    if (ch === '"') return { value, rest: s.slice(i + 1) };
    if (ch !== "\\") {
      value += ch;
      continue;
    }
    const esc = s[++i];
    const simple: Record<string, string> = { b: "\b", t: "\t", n: "\n", f: "\f", r: "\r", '"': '"', "\\": "\\", e: "\x1b" };
    if (esc in simple) value += simple[esc];
    else if (esc === "u" || esc === "U") {
      const len = esc === "u" ? 4 : 8;
      const hex = s.slice(i + 1, i + 1 + len);
      if (!/^[0-9a-fA-F]+$/.test(hex) || hex.length !== len) return null;
      value += String.fromCodePoint(parseInt(hex, 16));
      i += len;
    } else return null;
  }
  return null;
}

/** The string keys of a flat TOML document; other lines are ignored. */
export function parseFlatToml(text: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith("#")) continue;
    const m = /^([A-Za-z0-9_-]+)\s*=\s*(.*)$/.exec(line);
    if (!m) continue;
    const parsed = parseTomlString(m[2]);
    if (!parsed) continue;
    const rest = parsed.rest.trim();
    if (rest && !rest.startsWith("#")) continue;
    out[m[1]] = parsed.value;
  }
  return out;
}

export function readIdentity(path: string): DeviceIdentity | null {
  const text = readTextOrNull(path);
  if (text === null) return null;
  const t = parseFlatToml(text);
  if (!t.device_id || !t.api_token || !t.api_base_url) return null;
  return {
    deviceId: t.device_id,
    apiToken: t.api_token,
    apiBaseUrl: t.api_base_url,
    provisionedAt: t.provisioned_at ?? "",
  };
}

export function writeIdentity(path: string, id: DeviceIdentity): void {
  writeFileAtomic(path, formatIdentity(id), 0o600);
}
