// A labelled rule between the Git step's sections ("Detected SSH keys", "Add another").
export function GitDivider({ label }: { label: string }) {
  return (
    <div className="my-5 flex items-center gap-3" role="separator" aria-label={label}>
      <span className="h-px flex-1 bg-[#E8E5E0]" />
      <span className="text-xs font-medium text-[#9C9792]">{label}</span>
      <span className="h-px flex-1 bg-[#E8E5E0]" />
    </div>
  );
}
