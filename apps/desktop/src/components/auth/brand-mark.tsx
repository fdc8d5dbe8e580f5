// The brand mark of the sign-in screens (and, at size 48, the boot splash).
import { QuillbeckMark } from "@quillbeck/ui";

export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <div className="flex flex-col items-center">
      <QuillbeckMark size={size} />
      <span
        style={{ marginTop: 10, fontSize: 22, fontWeight: 700, color: "#1A1A1A", letterSpacing: "-0.03em", lineHeight: 1.2 }}
      >
        Quillbeck
      </span>
    </div>
  );
}
