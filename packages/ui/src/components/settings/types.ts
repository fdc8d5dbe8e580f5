import type { ReactNode } from "react";

/** One entry of the settings dialog's navigation column. */
export interface SettingsNavItemDef {
  id: string;
  label: string;
  icon: ReactNode;
}

/** A member of the team as the team panel shows it. */
export interface TeamMemberEntry {
  id: string;
  name: string;
  email: string;
  role: string;
  avatarInitials: string;
}

/** An invitation that has not been accepted yet. */
export interface PendingInviteEntry {
  id: string;
  email: string;
}

export type GitProvider = "github" | "gitlab";

/** A Git provider account linked to the user. */
export interface ConnectionEntry {
  id: string;
  provider: GitProvider;
  /** The provider's name as shown ("GitHub", "GitLab"). */
  name: string;
  icon: ReactNode;
  /** Background colour of the icon tile. */
  iconBg?: string;
  email: string;
  displayName: string | null;
}

export type ThemeChoice = "light" | "dark" | "system";

/** A Claude model as the model picker shows it. */
export interface ModelDef {
  id: string;
  label: string;
  tier?: string;
  recommended?: boolean;
}

/**
 * Models by group name, groups in the map's key order. The protocol's Claude model list has
 * this shape and is passed as it is.
 */
export type ModelGroups = Readonly<Record<string, readonly ModelDef[]>>;
