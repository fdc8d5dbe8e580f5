import { z } from "zod";
import { PermissionSchema, uuid } from "./common.ts";

export const TeamMemberSchema = z.object({
  userId: z.string(),
  email: z.email(),
  displayName: z.string().nullable(),
  permission: PermissionSchema,
  joinedAt: z.string(),
});
export type TeamMember = z.infer<typeof TeamMemberSchema>;

export const TeamMemberListResponseSchema = z.object({
  members: z.array(TeamMemberSchema),
});
export type TeamMemberListResponse = z.infer<typeof TeamMemberListResponseSchema>;

export const TeamResponseSchema = z.object({
  members: z.array(TeamMemberSchema),
  isOwner: z.boolean(),
  teamId: uuid(),
});
export type TeamResponse = z.infer<typeof TeamResponseSchema>;

export const SlimTeamResponseSchema = z.object({
  teamId: uuid().nullable(),
  name: z.string().nullable(),
  slug: z.string().nullable(),
  isOwner: z.boolean(),
});
export type SlimTeamResponse = z.infer<typeof SlimTeamResponseSchema>;

export const UpdatePermissionRequestSchema = z.object({
  permission: PermissionSchema,
});
export type UpdatePermissionRequest = z.infer<typeof UpdatePermissionRequestSchema>;

export const CreateInviteRequestSchema = z.object({
  permission: PermissionSchema,
  email: z.email().optional(),
});
export type CreateInviteRequest = z.infer<typeof CreateInviteRequestSchema>;

/**
 * The cloud service's answer to an invitation carries further fields (whether
 * it was e-mailed, the team's seat capacity), so unknown keys are kept.
 */
export const CreateInviteResponseSchema = z.looseObject({
  token: z.string(),
  url: z.string(),
  expiresAt: z.string().nullable(),
});
export type CreateInviteResponse = z.infer<typeof CreateInviteResponseSchema>;

export const InviteInfoResponseSchema = z.object({
  teamName: z.string(),
  permission: PermissionSchema,
  memberCount: z.int().min(0),
  deviceCount: z.int().min(0),
});
export type InviteInfoResponse = z.infer<typeof InviteInfoResponseSchema>;

export const AcceptInviteResponseSchema = z.object({
  joined: z.boolean(),
  teamId: uuid(),
});
export type AcceptInviteResponse = z.infer<typeof AcceptInviteResponseSchema>;

export const PendingInviteSchema = z.object({
  id: uuid(),
  email: z.email().nullable(),
  createdAt: z.string(),
  expiresAt: z.string().nullable(),
});
export type PendingInvite = z.infer<typeof PendingInviteSchema>;

export const PendingInviteListResponseSchema = z.object({
  invites: z.array(PendingInviteSchema),
});
export type PendingInviteListResponse = z.infer<typeof PendingInviteListResponseSchema>;
