import { z } from "zod";
import { ClaudeSourceSchema, ProviderSchema, uuid } from "./common.ts";

// Claude subscription candidates of a workspace session.

export const ClaudeCandidateSchema = z.object({
  source: ClaudeSourceSchema,
  setupToken: z.string().nullable(),
  ownerDisplayName: z.string().optional(),
});
export type ClaudeCandidate = z.infer<typeof ClaudeCandidateSchema>;

/** The display-only form broadcast to clients: it never carries the setup token. */
export const ClaudeAvailableCandidateSchema = z.object({
  source: ClaudeSourceSchema,
  ownerDisplayName: z.string().optional(),
});
export type ClaudeAvailableCandidate = z.infer<typeof ClaudeAvailableCandidateSchema>;

// Sign-in.

export const RegisterRequestSchema = z.object({
  email: z.email(),
  password: z.string().min(8),
});
export type RegisterRequest = z.infer<typeof RegisterRequestSchema>;

export const RegisterResponseSchema = z.object({
  accessToken: z.string(),
  refreshToken: z.string(),
  userId: z.string(),
  teamId: uuid(),
});
export type RegisterResponse = z.infer<typeof RegisterResponseSchema>;

export const LoginRequestSchema = z.object({
  email: z.email(),
  password: z.string(),
});
export type LoginRequest = z.infer<typeof LoginRequestSchema>;

export const LoginResponseSchema = z.object({
  accessToken: z.string(),
  refreshToken: z.string(),
  userId: z.string(),
});
export type LoginResponse = z.infer<typeof LoginResponseSchema>;

export const RefreshRequestSchema = z.object({
  refreshToken: z.string(),
});
export type RefreshRequest = z.infer<typeof RefreshRequestSchema>;

export const RefreshResponseSchema = z.object({
  accessToken: z.string(),
  refreshToken: z.string(),
});
export type RefreshResponse = z.infer<typeof RefreshResponseSchema>;

/** The error body of the cloud service. */
export const ApiErrorSchema = z.object({
  error: z.string(),
});
export type ApiError = z.infer<typeof ApiErrorSchema>;

// Git provider connections.

/** The provider page that the desktop opens to connect a Git provider. */
export const DesktopOAuthStartResponseSchema = z.object({
  authUrl: z.url(),
});
export type DesktopOAuthStartResponse = z.infer<typeof DesktopOAuthStartResponseSchema>;

export const GitConnectionSchema = z.object({
  id: uuid(),
  provider: ProviderSchema,
  providerUserId: z.string(),
  email: z.string(),
  displayName: z.string().nullable(),
  connectedAt: z.string(),
  hasOAuth: z.boolean().optional(),
  hasSshKey: z.boolean().optional(),
});
export type GitConnection = z.infer<typeof GitConnectionSchema>;

export const ConnectionsResponseSchema = z.object({
  connections: z.array(GitConnectionSchema),
});
export type ConnectionsResponse = z.infer<typeof ConnectionsResponseSchema>;
