// The repositories each Git provider "hosts": shown to a user once they connect that provider.
import type { Provider } from "@quillbeck/protocol";

export interface FixtureRepo {
  id: string;
  name: string;
  fullName: string;
  provider: Provider;
  cloneUrl: string;
  defaultBranch: string;
  branches: string[];
  files: string[];
}

function repo(provider: Provider, numericId: number, fullName: string, extra: Partial<FixtureRepo> = {}): FixtureRepo {
  const host = provider === "github" ? "github.com" : "gitlab.com";
  return {
    id: `${provider}:${numericId}`,
    name: fullName.split("/").pop()!,
    fullName,
    provider,
    cloneUrl: `git@${host}:${fullName}.git`,
    defaultBranch: "main",
    branches: ["main", "develop", "feature/onboarding"],
    files: [".env.example", ".gitignore", "README.md", "package.json", "src/index.ts", "src/server.ts"],
    ...extra,
  };
}

export function defaultFixtureRepos(): Record<Provider, FixtureRepo[]> {
  return {
    github: [
      repo("github", 81234501, "quillbeck-demo/web-app"),
      repo("github", 81234502, "quillbeck-demo/api-server", {
        branches: ["main", "release/1.x"],
        files: [".env.example", "Dockerfile", "README.md", "go.mod", "cmd/api/main.go"],
      }),
      repo("github", 81234503, "quillbeck-demo/docs", {
        defaultBranch: "trunk",
        branches: ["trunk"],
        files: ["README.md", "mkdocs.yml", "docs/index.md"],
      }),
    ],
    gitlab: [
      repo("gitlab", 4402101, "quillbeck-demo/infra", {
        branches: ["main", "staging"],
        files: [".env.example", ".env.sample", "README.md", "terraform/main.tf"],
      }),
      repo("gitlab", 4402102, "quillbeck-demo/mobile", {
        files: [".env.template", "README.md", "app.json"],
      }),
    ],
  };
}
