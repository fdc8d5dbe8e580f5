// /users/@me: the signed-in user's record, its three PATCH forms, account deletion, onboarding.
import { z } from "zod";
import { AT_LEAST_ONE_FIELD, UserPreferencesSchema } from "@quillbeck/protocol";
import { HttpError, validate } from "../http.ts";
import type { CloudRouter, Services } from "./common.ts";
import { pushCredentials } from "./workspaces.ts";

/**
 * Every body the app sends to PATCH /users/@me: profile fields (`displayName` null clears it),
 * the default model, the Claude token, and `{preferences: {...}}`, merged into the stored ones.
 */
const PatchMeSchema = z
  .object({
    displayName: z.string().max(80).nullable().optional(),
    defaultClaudeModel: z.string().min(1).max(64).optional(),
    claudeSetupToken: z.string().min(1).max(4096).optional(),
    preferences: UserPreferencesSchema.optional(),
  })
  .refine((v) => Object.values(v).some((f) => f !== undefined), { error: AT_LEAST_ONE_FIELD });

const FINGERPRINT = /^[a-f0-9]{64}$/;

export function userRoutes(r: CloudRouter, s: Services): void {
  r.get("/users/@me", ({ user }) => ({ body: s.state.appUser(user) }));

  r.patch("/users/@me", ({ user, body }) => {
    const patch = validate(PatchMeSchema, body);
    if (patch.displayName !== undefined) {
      const name = patch.displayName?.trim() ?? "";
      user.displayName = name === "" ? null : name;
    }
    if (patch.defaultClaudeModel !== undefined) user.defaultClaudeModel = patch.defaultClaudeModel;
    if (patch.claudeSetupToken !== undefined) {
      user.claudeSetupToken = patch.claudeSetupToken;
      s.log(`user ${user.id}: Claude token stored (${patch.claudeSetupToken.length} characters)`);
      pushCredentials(s, user.id);
    }
    if (patch.preferences) user.preferences = { ...user.preferences, ...patch.preferences };
    return { body: s.state.appUser(user) };
  });

  r.delete("/users/@me", async ({ user }) => {
    const team = s.state.teamOf(user.id);
    if (team && team.ownerId === user.id) {
      if (s.state.members(team.id).length > 1) throw new HttpError(409, "owner_cannot_delete");
      s.state.deleteTeam(team.id);
    }
    const st = s.state;
    st.memberships.delete(user.id);
    for (const [id, d] of st.devices) {
      if (d.userId !== user.id) continue;
      s.hub.dropDevice(id);
      st.devices.delete(id);
      if (team && team.ownerId !== user.id && d.discoverable) s.hub.pushToTeam(d.teamId, { type: "device:removed", deviceId: id });
    }
    for (const [id, c] of st.connections) if (c.userId === user.id) st.connections.delete(id);
    for (const [id, k] of st.sshKeys) if (k.userId === user.id) st.sshKeys.delete(id);
    for (const [id, w] of st.workspaces) if (w.ownerId === user.id) st.workspaces.delete(id);
    st.users.delete(user.id);
    s.hub.dropUser(user.id);
    await s.identity.deleteUser(user.id);
  });

  r.get("/users/@me/onboarding", ({ user, query }) => {
    const fingerprint = query.get("fingerprint");
    if (fingerprint !== null && fingerprint !== "" && !FINGERPRINT.test(fingerprint)) {
      throw new HttpError(400, "invalid_query", { message: "fingerprint must be 64-char SHA-256 hex" });
    }
    return { body: s.state.onboarding(user, fingerprint || null) };
  });
}
