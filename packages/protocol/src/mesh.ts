import { z } from "zod";

/** The first frame on a mesh connection between daemons. */
export const MeshAuthFrameSchema = z.object({
  type: z.literal("mesh:auth"),
  token: z.string().min(1),
});
export type MeshAuthFrame = z.infer<typeof MeshAuthFrameSchema>;

/**
 * WebSocket close code with which a daemon closes a mesh connection whose
 * authentication failed (from the 4000-4999 range left to applications).
 * Such a connection is not reopened.
 */
export const MESH_AUTH_FAILED_CODE = 4401;
