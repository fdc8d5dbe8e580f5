// The small question before closing a tab that still holds work: an unsaved file or a running session.
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@quillbeck/ui";

export interface CloseTabDialogProps {
  /** The question; null keeps the dialog closed. */
  question: string | null;
  onCancel(): void;
  onConfirm(): void;
}

export function CloseTabDialog({ question, onCancel, onConfirm }: CloseTabDialogProps) {
  return (
    <Dialog open={question !== null} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent hideClose className="max-w-[360px] p-5">
        <DialogTitle className="sr-only">Close tab</DialogTitle>
        <DialogDescription className="text-[13px] text-text-primary">{question}</DialogDescription>
        <DialogFooter className="mt-4 gap-2">
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button className="bg-[#DC2626] text-white hover:bg-[#B91C1C] hover:opacity-100" onClick={onConfirm}>
            Close
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
