// Git provider connections: the OAuth hand-shake (a stand-in consent page that records the
// connection and sends the browser back to the app's deep link) and uploaded SSH keys.
import { randomUUID } from "node:crypto";
import { z } from "zod";
import { ProviderSchema, type Provider } from "@quillbeck/protocol";
import { HttpError, validate } from "../http.ts";
import { newSecret, now } from "../state.ts";
import type { CloudRouter, Services } from "./common.ts";
import { pushCredentials } from "./workspaces.ts";

const OAUTH_STATE_MS = 15 * 60_000;

const SshKeyUploadSchema = z.object({
  host: z.string().min(1).max(253).regex(/^[A-Za-z0-9.-]+$/, "host must be a host name").optional(),
  provider: ProviderSchema,
  sshPrivateKey: z.string().min(1).max(16_384).refine((k) => k.includes("PRIVATE KEY"), "sshPrivateKey must be a private key"),
  sshPublicKey: z.string().min(1).max(16_384).regex(/^(ssh-|ecdsa-|sk-)\S+ \S+/, "sshPublicKey must be an OpenSSH public key"),
  sshKeyFingerprint: z.string().min(1).max(200),
  providerUsername: z.string().max(200).nullable().optional(),
});

export interface OAuthOutcome {
  status: "connected" | "error";
  reason?: string;
}

export function connectionRoutes(r: CloudRouter, s: Services, nextOutcome: { value: OAuthOutcome | null }): void {
  const st = s.state;
  const providerOf = (p: string): Provider => {
    const parsed = ProviderSchema.safeParse(p);
    if (!parsed.success) throw new HttpError(404, "unknown_provider");
    return parsed.data;
  };

  r.get("/auth/connections", ({ user }) => {
    const connections = [...st.connections.values()]
      .filter((c) => c.userId === user.id)
      .map((c) => ({
        id: c.id,
        provider: c.provider,
        providerUserId: c.providerUserId,
        email: c.email,
        displayName: c.displayName,
        connectedAt: c.connectedAt,
        hasOAuth: true,
        hasSshKey: st.hasSshKey(user.id, c.provider),
      }));
    return { body: { connections } };
  });

  r.delete("/auth/connections/:connectionId", ({ user, params }) => {
    const c = st.connections.get(params.connectionId!);
    if (!c || c.userId !== user.id) throw new HttpError(404, "connection_not_found");
    st.connections.delete(c.id);
  });

  r.post("/auth/:provider/connect", ({ user, params }) => {
    const provider = providerOf(params.provider!);
    const state = newSecret(18);
    st.oauthPending.set(state, { state, userId: user.id, provider, createdAt: Date.now() });
    return { body: { authUrl: `${s.options.publicUrl}/fake-oauth/${provider}/authorize?state=${state}` } };
  });

  // Opened in the system browser: no bearer token; the state names the user.
  r.get(
    "/fake-oauth/:provider/authorize",
    ({ params, query }) => {
      const provider = providerOf(params.provider!);
      const back = (status: string, reason?: string) => {
        const q = new URLSearchParams({ provider, status });
        if (reason) q.set("reason", reason);
        return { status: 302, headers: { Location: `${s.options.deepLinkScheme}://oauth/callback?${q}` }, raw: "" };
      };
      const state = query.get("state") ?? "";
      const pending = st.oauthPending.get(state);
      st.oauthPending.delete(state);
      if (!pending || pending.provider !== provider || Date.now() - pending.createdAt > OAUTH_STATE_MS) {
        return back("error", "invalid or expired sign-in request");
      }
      const outcome = nextOutcome.value ?? (query.get("error") ? { status: "error" as const, reason: query.get("error")! } : null);
      nextOutcome.value = null;
      if (outcome?.status === "error") return back("error", outcome.reason);
      const user = st.users.get(pending.userId);
      if (!user) return back("error", "account not found");
      const existing = st.oauthConnection(user.id, provider);
      if (existing) {
        existing.connectedAt = now();
      } else {
        const id = randomUUID();
        st.connections.set(id, {
          id,
          userId: user.id,
          provider,
          providerUserId: `${provider}-${user.id.slice(0, 12)}`,
          email: user.email,
          displayName: user.displayName ?? user.email.split("@")[0]!,
          connectedAt: now(),
        });
      }
      return back("connected");
    },
    { auth: false },
  );

  r.get("/auth/ssh-keys", ({ user }) => {
    const keys = [...st.sshKeys.values()]
      .filter((k) => k.userId === user.id)
      .map((k) => ({
        id: k.id,
        provider: k.provider,
        providerUserId: k.providerUsername,
        sshKeyFingerprint: k.fingerprint,
        hasOAuth: st.oauthConnection(user.id, k.provider) !== undefined,
      }));
    return { body: keys };
  });

  r.post("/auth/ssh-keys", ({ user, body }) => {
    const input = validate(SshKeyUploadSchema, body);
    const host = input.host ?? null;
    const existing = [...st.sshKeys.values()].find(
      (k) => k.userId === user.id && k.provider === input.provider && k.fingerprint === input.sshKeyFingerprint,
    );
    const record = {
      id: existing?.id ?? randomUUID(),
      userId: user.id,
      provider: input.provider,
      host: host ?? existing?.host ?? null,
      providerUsername: input.providerUsername ?? null,
      fingerprint: input.sshKeyFingerprint,
      publicKey: input.sshPublicKey,
      privateKey: input.sshPrivateKey,
      createdAt: existing?.createdAt ?? now(),
    };
    st.sshKeys.set(record.id, record);
    s.log(`user ${user.id}: SSH key for ${input.provider} stored (private key ${input.sshPrivateKey.length} characters)`);
    pushCredentials(s, user.id);
    return {
      status: existing ? 200 : 201,
      body: { id: record.id, provider: record.provider, providerUserId: record.providerUsername, sshKeyFingerprint: record.fingerprint },
    };
  });

  r.delete("/auth/ssh-keys/:keyId", ({ user, params }) => {
    const k = st.sshKeys.get(params.keyId!);
    if (!k || k.userId !== user.id) throw new HttpError(404, "ssh_key_not_found");
    st.sshKeys.delete(k.id);
  });
}
