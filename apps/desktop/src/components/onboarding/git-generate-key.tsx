// The Git step's offer to create the application's own key (~/.ssh/id_ed25519_quillbeck).
import { Button } from "@quillbeck/ui";
import { Plus } from "lucide-react";

export function GitGenerateKey({ generating, onGenerate }: { generating: boolean; onGenerate(): void }) {
  return (
    <div className="flex items-center gap-3 rounded-[10px] p-4" style={{ border: "1px dashed #D9D5CF" }}>
      <span
        className="flex shrink-0 items-center justify-center rounded-lg text-[#6B6660]"
        style={{ width: 32, height: 32, background: "#F0EEE9" }}
      >
        <Plus size={16} aria-hidden="true" />
      </span>
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold text-[#1A1A1A]">Generate new SSH key</div>
        <div className="text-xs text-[#6B6660]">Create an Ed25519 key and add it to GitHub or GitLab</div>
      </div>
      <Button type="button" variant="secondary" size="xs" disabled={generating} onClick={onGenerate}>
        {generating ? "Generating…" : "Generate"}
      </Button>
    </div>
  );
}
