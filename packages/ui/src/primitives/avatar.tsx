import { useEffect, useState, type ComponentPropsWithoutRef } from "react";
import { cn } from "../lib/cn";

export const AVATAR_TONES = ["#E8F0FF", "#EEF7EA", "#FFF3E6", "#FBEBFF", "#E6F7F4", "#FDECEC"] as const;

/** The pastel tone of a set of initials: the first two character codes, summed, modulo 6. */
export function avatarTone(initials: string): string {
  const first = initials.charCodeAt(0);
  const second = initials.length > 1 ? initials.charCodeAt(1) : 0;
  return AVATAR_TONES[(first + second) % AVATAR_TONES.length];
}

export type AvatarSize = 28 | 30 | 56;

export type AvatarProps = Omit<ComponentPropsWithoutRef<"span">, "children"> & {
  initials?: string;
  src?: string;
  size?: AvatarSize;
  alt?: string;
};

export function Avatar({ initials, src, size = 30, alt = "", className, style, ...props }: AvatarProps) {
  // A picture that fails to load falls back to the initials.
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  useEffect(() => setFailedSrc(null), [src]);
  const showPicture = !!src && failedSrc !== src;
  const hasInitials = !!initials;

  return (
    <span
      className={cn(
        "inline-flex shrink-0 select-none items-center justify-center overflow-hidden rounded-full font-medium text-text-primary",
        size === 56 ? "text-[18px]" : "text-[11px]",
        !showPicture && !hasInitials && "bg-surface",
        className,
      )}
      style={{
        width: size,
        height: size,
        ...(!showPicture && hasInitials ? { backgroundColor: avatarTone(initials) } : null),
        ...style,
      }}
      {...(!showPicture ? { role: "img", "aria-label": alt || initials || undefined } : null)}
      {...props}
    >
      {showPicture ? (
        <img src={src} alt={alt} className="size-full object-cover" onError={() => setFailedSrc(src)} />
      ) : (
        <span aria-hidden="true">{hasInitials ? initials : "·"}</span>
      )}
    </span>
  );
}
