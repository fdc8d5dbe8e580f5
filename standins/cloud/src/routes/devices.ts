// Devices: registration (deduplicated on user and fingerprint), list, rename, removal.
import { randomUUID } from "node:crypto";
import { z } from "zod";
import { RegisterDeviceRequestSchema, RenameDeviceRequestSchema } from "@quillbeck/protocol";
import { HttpError, validate } from "../http.ts";
import { hashToken, newDeviceToken, now, type DeviceRecord, type User } from "../state.ts";
import { requireOwnTeam, type CloudRouter, type Services } from "./common.ts";

/**
 * The set-up flow's "Skip" registers a placeholder: empty fingerprint, zero cores. It is accepted
 * so that a client-mode daemon gets an identity; one placeholder per user and host name.
 */
const PlaceholderDeviceSchema = RegisterDeviceRequestSchema.extend({
  fingerprint: z.literal(""),
  cpuCores: z.int().min(0),
});

export function deviceRoutes(r: CloudRouter, s: Services): void {
  const st = s.state;

  const ownDevice = (user: User, id: string): DeviceRecord => {
    const d = st.devices.get(id);
    // Another team's device is as unknown as a missing one.
    if (!d || !st.isMember(user.id, d.teamId)) throw new HttpError(404, "device_not_found");
    return d;
  };

  r.get("/devices", ({ user }) => {
    const team = st.teamOf(user.id);
    if (!team) return { body: { devices: [] } };
    const devices = [...st.devices.values()]
      .filter((d) => d.teamId === team.id && (d.userId === user.id || d.discoverable))
      .map((d) => st.deviceRecord(d));
    return { body: { devices } };
  });

  r.post("/devices", ({ user, body }) => {
    const placeholder = (body as { fingerprint?: unknown } | undefined)?.fingerprint === "";
    const input = placeholder ? validate(PlaceholderDeviceSchema, body) : validate(RegisterDeviceRequestSchema, body);
    const team = requireOwnTeam(s, user);
    const hostname = input.hostname ?? null;
    const existing = [...st.devices.values()].find(
      (d) =>
        d.userId === user.id &&
        d.teamId === team.id &&
        d.fingerprint === input.fingerprint &&
        (!placeholder || d.hostname === hostname),
    );
    const token = newDeviceToken();
    const facts = {
      name: input.name,
      hostname,
      os: input.os,
      arch: input.arch,
      daemonVersion: input.daemonVersion,
      discoverable: input.discoverable,
      diskFreeGb: input.diskFreeGb,
      ramTotalGb: input.ramTotalGb,
      cpuModel: input.cpuModel,
      cpuCores: input.cpuCores,
      tokenHash: hashToken(token),
    };
    let device: DeviceRecord;
    if (existing) {
      // Same machine again: same id, a new token; a link made with the old token ends.
      s.hub.dropDevice(existing.id, 4409, "device token replaced");
      Object.assign(existing, facts);
      device = existing;
    } else {
      // The re-registration flow removes the device first: the machine gets its old id back, so that
      // its workspaces stay attached to it.
      const retiredKey = `${user.id}|${input.fingerprint}`;
      const retired = placeholder ? undefined : st.retiredDeviceIds.get(retiredKey);
      st.retiredDeviceIds.delete(retiredKey);
      device = {
        id: retired && !st.devices.has(retired) ? retired : randomUUID(),
        teamId: team.id,
        userId: user.id,
        fingerprint: input.fingerprint,
        tailscaleIp: null,
        headscaleNodeId: null,
        totalSessions: 0,
        activeSessions: 0,
        vmConfigs: [],
        vmConfigHost: null,
        lastSeenAt: now(),
        createdAt: now(),
        forcedOnline: null,
        ...facts,
      };
      st.devices.set(device.id, device);
    }
    s.log(`device ${device.id} ${existing ? "registered again" : "registered"} (token ${token.length} characters)`);
    s.hub.pushAboutDevice(device, {
      type: "device:added",
      device: { id: device.id, name: device.name, os: device.os, arch: device.arch, isOnline: st.isOnline(device) },
    });
    return {
      status: existing ? 200 : 201,
      body: { deviceId: device.id, deviceToken: token, created: !existing, preauthKey: null },
    };
  });

  r.patch("/devices/:deviceId", ({ user, params, body }) => {
    const d = ownDevice(user, params.deviceId!);
    const input = validate(RenameDeviceRequestSchema, body);
    if (d.userId !== user.id) throw new HttpError(403, "not_device_owner");
    const name = input.name.trim();
    if (name === "" || name.length > 64) throw new HttpError(400, "invalid_body", { message: "name: 1 to 64 characters" });
    d.name = name;
    s.hub.pushAboutDevice(d, {
      type: "device:added",
      device: { id: d.id, name: d.name, os: d.os, arch: d.arch, isOnline: st.isOnline(d) },
    });
    return { body: st.deviceRecord(d) };
  });

  r.delete("/devices/:deviceId", ({ user, params }) => {
    const d = ownDevice(user, params.deviceId!);
    if (d.userId !== user.id) throw new HttpError(403, "not_device_owner");
    s.hub.dropDevice(d.id);
    st.devices.delete(d.id);
    if (d.fingerprint) st.retiredDeviceIds.set(`${d.userId}|${d.fingerprint}`, d.id);
    s.hub.pushAboutDevice(d, { type: "device:removed", deviceId: d.id });
  });
}
