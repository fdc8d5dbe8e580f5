// Screens arrive as chunks after the boot; the stores that take cloud-socket frames are imported by
// the boot itself, so a frame that arrives before a screen's chunk has loaded still reaches the
// screen's store. This file imports no store module of its own before the frame.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { call, onboardedAccount, push, signInAs, until, type Account } from "./cloud-stack";

vi.mock("../../src/lib/identity", async () => {
  const stack = await import("./cloud-stack");
  return { getIdentityAuth: () => stack.identity };
});

import "../../src/boot";
import { useCloudWsStore } from "../../src/stores/cloud-ws";
import { DashboardScreen } from "../../src/routes/screens";

let owner: Account & { teamId: string; deviceId: string };

beforeAll(async () => {
  owner = await onboardedAccount();
  await signInAs(owner);
});
afterAll(() => useCloudWsStore.getState().disconnect());

describe("frames before a lazily loaded screen", () => {
  it("reach the store the screen reads once its chunk has loaded", async () => {
    useCloudWsStore.getState().connect();
    await until(() => useCloudWsStore.getState().connected, "the socket's authentication");
    const created = await call(
      "POST",
      "/workspaces",
      {
        name: "before the screen",
        deviceId: owner.deviceId,
        projects: [{ repoId: "github:81234501", provider: "github", fullName: "quillbeck-demo/web-app", branch: "main" }],
      },
      owner,
    );
    const id = (created.workspace as { id: string }).id;
    // A frame no screen is there to see: the workspace's setup failing.
    await push({ type: "workspace:setup:failed", workspaceId: id, error: "clone failed" }, { userId: owner.uid });

    // Only now does a screen's chunk load, and its store is the one the boot registered.
    await (DashboardScreen as unknown as { preload(): Promise<void> }).preload();
    const { useWorkspacesStore } = await import("../../src/stores/workspaces");
    await until(
      () => useWorkspacesStore.getState().workspaces.find((w) => w.id === id)?.setupStatus === "failed",
      "the setup:failed frame in the workspaces store",
    );
  });
});
