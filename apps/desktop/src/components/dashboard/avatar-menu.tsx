// The top bar's avatar: the user's photo or initials; a click opens the account settings, and
// only them (every other search parameter is dropped).
import { Avatar } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { computeInitials } from "../../lib/compute-initials";
import { useAuthStore, type AppUser, type IdentityUser } from "../../stores/auth";

/** The name the avatar stands for: the cloud record's display name, else the identity's name, else its e-mail. */
export function avatarName(appUser: Pick<AppUser, "displayName"> | null, user: Pick<IdentityUser, "displayName" | "email"> | null): string {
  return appUser?.displayName || user?.displayName || user?.email || "";
}

/** The avatar's initials: "??" when there is no name to take them from. */
export function avatarInitials(name: string): string {
  return computeInitials(name) || "??";
}

export function AvatarMenu() {
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const appUser = useAuthStore((s) => s.appUser);
  const name = avatarName(appUser, user);
  const initials = avatarInitials(name);
  return (
    <button
      type="button"
      aria-label="Account settings"
      className="shrink-0 rounded-full focus-visible:outline-2 focus-visible:outline-focus-ring"
      onClick={() => void navigate({ to: ".", search: { settings: "account" } as never })}
    >
      <Avatar size={30} initials={initials} src={user?.photoURL ?? undefined} alt={name || initials} />
    </button>
  );
}
