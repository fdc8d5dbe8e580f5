// identity.toml as the host writes it (a TOML writer) and as the daemon rewrites it.
import { describe, expect, it } from "vitest";
import { formatIdentity, parseFlatToml } from "../src/state/identity.ts";

describe("identity.toml", () => {
  it.each([
    ['device_id = "d-1"', { device_id: "d-1" }],
    ["device_id = 'lit\\eral'", { device_id: "lit\\eral" }],
    ['api_token = "a\\"b\\\\c\\u00e9\\n"', { api_token: 'a"b\\cé\n' }],
    ['  api_base_url="http://127.0.0.1:8787"  # comment', { api_base_url: "http://127.0.0.1:8787" }],
    ['device_id = "unterminated', {}],
    ["device_id = 42", {}],
    ['device_id = "a" trailing', {}],
    ["# device_id = \"commented\"", {}],
  ])("%s", (line, expected) => {
    expect(parseFlatToml(`${line}\r\n`)).toEqual(expected);
  });

  it("writes the four keys in order and reads back what it wrote", () => {
    const id = { deviceId: "d\u0001\"x", apiToken: "tok\\en", apiBaseUrl: "http://h:1/", provisionedAt: "2026-01-02T03:04:05Z" };
    const text = formatIdentity(id);
    expect(text.split("\n").map((l) => l.split(" = ")[0])).toEqual(["device_id", "api_token", "api_base_url", "provisioned_at", ""]);
    expect(parseFlatToml(text)).toEqual({ device_id: id.deviceId, api_token: id.apiToken, api_base_url: id.apiBaseUrl, provisioned_at: id.provisionedAt });
  });
});
