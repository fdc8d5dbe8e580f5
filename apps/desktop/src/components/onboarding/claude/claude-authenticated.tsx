// The Claude step's ready view: the tool's card and the default-model picker (body), and
// "Continue" (footer).
import { CLAUDE_MODEL_GROUPS } from "@quillbeck/protocol";
import { Button, ClaudeStatusCard, ModelSelect } from "@quillbeck/ui";
import { FormAlert } from "../form-parts";
import { useAuthStep } from "./use-auth-step";

export function ClaudeAuthenticated({ version, path }: { version?: string; path?: string }) {
  const { model, setModel, error } = useAuthStep();
  return (
    <div data-slot="claude-authenticated" className="mt-6">
      <ClaudeStatusCard version={version} path={path} status="auth" />
      <h2 className="mb-2 text-[13px] font-semibold text-[#1A1A1A]" style={{ marginTop: 24 }}>
        Default model
      </h2>
      <ModelSelect groups={CLAUDE_MODEL_GROUPS} value={model} onValueChange={setModel} aria-label="Default model" />
      {error && (
        <div className="mt-3">
          <FormAlert message={error} />
        </div>
      )}
    </div>
  );
}

export function ClaudeAuthenticatedFooter() {
  const { submitting, submit } = useAuthStep();
  return (
    <Button type="button" variant="primary" disabled={submitting} onClick={() => void submit()}>
      {submitting ? "Saving…" : "Continue"}
    </Button>
  );
}
