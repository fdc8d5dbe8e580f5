// "/onboarding/team": create a team or join one by invitation, or see the team one already has.
// An invitation kept while signed out ("qb_pending_invite") is taken once, into the address.
import { useLocation, useNavigate, useSearch } from "@tanstack/react-router";
import { useEffect, useState } from "react";
import { CreateTeamForm } from "../../components/onboarding/create-team-form";
import { JoinTeamForm } from "../../components/onboarding/join-team-form";
import { OnboardingCard } from "../../components/onboarding/onboarding-card";
import { TeamAlreadyJoined } from "../../components/onboarding/team-already-joined";
import { PENDING_INVITE_KEY } from "../../lib/deep-link";
import { useOnboardingStore } from "../../stores/onboarding";

type Tab = "create" | "join";

const TABS: { id: Tab; label: string }[] = [
  { id: "create", label: "Create Team" },
  { id: "join", label: "Join Team" },
];

function takePendingInvite(): string | null {
  try {
    const token = sessionStorage.getItem(PENDING_INVITE_KEY);
    if (token !== null) sessionStorage.removeItem(PENDING_INVITE_KEY);
    return token || null;
  } catch {
    return null;
  }
}

export function TeamStep() {
  const navigate = useNavigate();
  const { join } = useSearch({ from: "/onboarding/team" });
  // Each arrival at this screen is a new history entry: a token given again still counts as new.
  const arrival = useLocation({ select: (l) => l.state.__TSR_key ?? l.href });
  const satisfied = useOnboardingStore((s) => s.response?.steps?.team?.satisfied === true);
  const token = join ? join : undefined;
  const [tab, setTab] = useState<Tab>(token ? "join" : "create");
  const [received, setReceived] = useState(0);

  useEffect(() => {
    if (token) return;
    const pending = takePendingInvite();
    if (pending) void navigate({ to: "/onboarding/team", search: { join: pending }, replace: true });
  }, [token, navigate]);

  useEffect(() => {
    if (!token) return;
    setTab("join");
    setReceived((n) => n + 1);
  }, [token, arrival]);

  return (
    <section data-screen="onboarding-team" className="flex w-full justify-center">
      <OnboardingCard padding={40}>
        <h1 className="text-xl font-bold text-[#1A1A1A]">{satisfied ? "Your team" : "Create or join a team"}</h1>
        <p className="mt-2 mb-6 text-sm text-[#6B6660]">
          Teams let you share projects, devices, and workspaces with collaborators.
        </p>
        {satisfied ? (
          <TeamAlreadyJoined />
        ) : (
          <>
            <div role="tablist" className="mb-6 flex gap-6" style={{ borderBottom: "1px solid #E8E5E0" }}>
              {TABS.map(({ id, label }) => {
                const selected = tab === id;
                return (
                  <button
                    key={id}
                    type="button"
                    role="tab"
                    aria-selected={selected}
                    onClick={() => setTab(id)}
                    className="pb-2.5 text-sm"
                    style={{
                      color: selected ? "#1A1A1A" : "#9C9792",
                      fontWeight: selected ? 600 : 400,
                      borderBottom: selected ? "2px solid #1A1A1A" : "2px solid transparent",
                      marginBottom: -1,
                    }}
                  >
                    {label}
                  </button>
                );
              })}
            </div>
            {tab === "create" ? <CreateTeamForm /> : <JoinTeamForm key={received} initialToken={token} />}
          </>
        )}
      </OnboardingCard>
    </section>
  );
}
