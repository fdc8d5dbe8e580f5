import { expectTypeOf, test } from "vitest";
import type {
  CreateWorkspaceRequest,
  CreateWorkspaceRequestInput,
  Device,
  DeviceInput,
  ServerMessage,
  SessionOutput,
  WorkspaceSettingsPatch,
  WsFrame,
} from "../src/index.ts";

// These checks run under the type checker (`npm run typecheck`).

test("a union narrows to its member by type", () => {
  const handle = (frame: ServerMessage) => {
    if (frame.type === "session:output") expectTypeOf(frame).toEqualTypeOf<SessionOutput>();
    if (frame.type === "device:status") expectTypeOf(frame.isOnline).toEqualTypeOf<boolean>();
  };
  void handle;
});

test("defaulted fields are optional on input and present on output", () => {
  expectTypeOf<Device["vmConfigs"]>().not.toBeUndefined();
  expectTypeOf<DeviceInput>().toHaveProperty("vmConfigs");
  expectTypeOf<undefined>().toExtend<DeviceInput["vmConfigHost"]>();
  expectTypeOf<CreateWorkspaceRequest["platform"]>().toEqualTypeOf<"linux" | "darwin">();
  expectTypeOf<undefined>().toExtend<CreateWorkspaceRequestInput["platform"]>();
});

test("records that keep unknown keys still type only their listed fields", () => {
  // @ts-expect-error: a field SessionOutput does not list
  const output: SessionOutput = { type: "session:output", worktreeId: "w", sessionId: "s", data: "", seq: 1 };
  void output;
  expectTypeOf<WsFrame["type"]>().toEqualTypeOf<string>();
});

test("a settings patch may clear the model", () => {
  expectTypeOf<null>().toExtend<WorkspaceSettingsPatch["claudeModel"]>();
});
