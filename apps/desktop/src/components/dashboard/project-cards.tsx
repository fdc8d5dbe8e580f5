// The dashboard's "Projects" section: one scrolling row of project cards, starred ones first.
import type { UnifiedRepo } from "@quillbeck/protocol";
import { Button, ProjectCard, SectionHeader } from "@quillbeck/ui";
import { memo, useMemo } from "react";
import { starredFirst } from "../../lib/starred-order";
import { useReposStore } from "../../stores/repositories";
import { useSetSearchParams } from "../settings/search-param";
import { EmptyNotice } from "./empty-notice";

const SKELETON_DELAYS = [0, 100, 200, 300];

/** The section; a card re-renders only when its repository or star changes. */
export const ProjectCards = memo(function ProjectCards({ onSeeAll }: { onSeeAll(): void }) {
  const repos = useReposStore((s) => s.repos);
  const loading = useReposStore((s) => s.loading);
  const starred = useReposStore((s) => s.starred);
  const toggleStar = useReposStore((s) => s.toggleStar);
  const setSearch = useSetSearchParams();
  const ordered = useMemo(() => starredFirst(repos, starred), [repos, starred]);

  return (
    <section aria-labelledby="dashboard-projects" className="flex flex-col gap-3">
      <div className="flex items-center justify-between">
        <SectionHeader id="dashboard-projects">Projects</SectionHeader>
        {repos.length > 0 && (
          <button type="button" className="text-xs text-text-secondary hover:text-text-primary" onClick={onSeeAll}>
            See all
          </button>
        )}
      </div>
      {repos.length === 0 && loading ? (
        <div className="flex gap-3 overflow-hidden">
          {SKELETON_DELAYS.map((delay) => (
            <ProjectCard.Skeleton key={delay} delay={delay} className="w-64 shrink-0" />
          ))}
        </div>
      ) : repos.length === 0 ? (
        <EmptyNotice
          title="No projects yet"
          text="Connect a Git provider to import repositories, or add one manually."
          actions={
            <>
              <Button size="xs" onClick={() => setSearch({ settings: "connections" })}>
                Connect Git
              </Button>
              <Button size="xs" variant="secondary" onClick={() => setSearch({ dialog: "create-workspace" })}>
                Add manually
              </Button>
            </>
          }
        />
      ) : (
        <div className="scrollbar-hide flex gap-3 overflow-x-auto pb-1" data-testid="project-cards">
          {ordered.map((repo) => (
            <ProjectCardItem
              key={repo.id}
              repo={repo}
              starred={starred.has(repo.id)}
              toggleStar={toggleStar}
              setSearch={setSearch}
            />
          ))}
        </div>
      )}
    </section>
  );
});

const ProjectCardItem = memo(function ProjectCardItem({
  repo,
  starred,
  toggleStar,
  setSearch,
}: {
  repo: UnifiedRepo;
  starred: boolean;
  toggleStar(id: string): void;
  setSearch(params: Record<string, string>): void;
}) {
  return (
    <ProjectCard
      className="w-64 shrink-0"
      name={repo.fullName}
      starred={starred}
      onToggleStar={() => toggleStar(repo.id)}
      branches={[{ name: repo.defaultBranch }]}
      activeSessionCount={0}
      onOpen={() => setSearch({ dialog: "create-workspace", repo: repo.id })}
      onSettings={() => setSearch({ project: repo.id })}
    />
  );
});
