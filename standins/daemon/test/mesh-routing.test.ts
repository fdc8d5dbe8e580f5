// How the mesh proxy rewrites addresses and picks the daemon behind a mesh address.
import { describe, expect, it } from "vitest";
import { MeshPeers, splitProxyUrl } from "../src/mesh/proxy.ts";

const split = (u: string) => {
  try {
    return splitProxyUrl(new URL(u, "http://127.0.0.1"));
  } catch (err) {
    return `${(err as { status?: number }).status}: ${(err as Error).message}`;
  }
};

describe("mesh proxy addresses", () => {
  it.each([
    ["/mesh/proxy/git/status-multi?workspaceId=w1&target=100.64.0.7", { path: "/git/status-multi?workspaceId=w1", target: "100.64.0.7" }],
    ["/mesh/proxy/tunnels?target=100.64.0.7", { path: "/tunnels", target: "100.64.0.7" }],
    ["/mesh/proxy/files?path=a%20b%2Fc&target=100.64.0.7&workspaceId=w", { path: "/files?path=a+b%2Fc&workspaceId=w", target: "100.64.0.7" }],
    ["/mesh/proxy/ws?target=100.64.0.7&token=secret", { path: "/ws", target: "100.64.0.7" }],
    ["/mesh/proxy/status", "400: mesh proxy: target missing"],
    ["/mesh/proxy/internal/status?target=100.64.0.7", "403: mesh proxy: path not allowed"],
    ["/mesh/proxy/mesh/proxy/status?target=100.64.0.7", "403: mesh proxy: path not allowed"],
    // Judged once decoded, whatever the spelling.
    ["/mesh/proxy/%69nternal/status?target=100.64.0.7", "403: mesh proxy: path not allowed"],
    ["/mesh/proxy/%2Finternal/status?target=100.64.0.7", "403: mesh proxy: path not allowed"],
    ["/mesh/proxy//mesh/proxy/status?target=100.64.0.7", "403: mesh proxy: path not allowed"],
    ["/mesh/proxy/%6d%65%73%68?target=100.64.0.7", "403: mesh proxy: path not allowed"],
    ["/mesh/proxy/%E0%A4%A/status?target=100.64.0.7", "400: mesh proxy: malformed path"],
    ["/mesh/proxy/internals?target=100.64.0.7", { path: "/internals", target: "100.64.0.7" }],
  ])("%s", (url, expected) => {
    expect(split(url)).toEqual(expected);
  });

  it("maps explicit peers first, then 100.64.0.N to the port 19284 + N, and nothing else", () => {
    const peers = new MeshPeers(() => ({ "100.64.0.7": "127.0.0.1:40001", "10.1.2.3": "127.0.0.1:40002" }), 19284);
    expect(peers.resolve("100.64.0.7")).toEqual({ host: "127.0.0.1", port: 40001 });
    expect(peers.resolve("10.1.2.3")).toEqual({ host: "127.0.0.1", port: 40002 });
    expect(peers.resolve("100.64.0.1")).toEqual({ host: "127.0.0.1", port: 19285 });
    for (const target of ["100.64.0.0", "100.64.0.255", "100.64.1.1", "127.0.0.1", "example.com", "100.64.0.1:80"]) {
      expect(peers.resolve(target), target).toBeNull();
    }
    expect(MeshPeers.fromEnv(" 100.64.0.9 = 127.0.0.1:1234 ,bad,")).toEqual({ "100.64.0.9": "127.0.0.1:1234" });
  });
});
