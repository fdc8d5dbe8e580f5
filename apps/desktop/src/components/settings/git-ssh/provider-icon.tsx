// A 20 px tile naming a Git provider: the GitHub and GitLab marks, else two letters.
import { GitHubMark, GitLabTanuki } from "@quillbeck/ui";

const tile = "flex size-5 shrink-0 items-center justify-center rounded-[5px]";

export function ProviderIcon({ provider }: { provider: string }) {
  if (provider === "github") {
    return (
      <span data-provider="github" className={tile} style={{ backgroundColor: "#1A1A1A" }}>
        <GitHubMark size={12} className="text-white" />
      </span>
    );
  }
  if (provider === "gitlab") {
    return (
      <span data-provider="gitlab" className={tile} style={{ backgroundColor: "#E24329" }}>
        <GitLabTanuki size={12} className="text-white [&_path]:fill-white" />
      </span>
    );
  }
  return (
    <span
      data-provider={provider}
      className={tile}
      style={{ backgroundColor: "#F0EEE9", color: "#6B6560", fontSize: 10, fontWeight: 600 }}
    >
      {provider.slice(0, 2).toUpperCase()}
    </span>
  );
}
