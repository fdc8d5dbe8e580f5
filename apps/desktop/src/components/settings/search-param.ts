// Closing a dialog that the address opened: its search parameter is taken out, the rest kept.
import { useNavigate } from "@tanstack/react-router";
import { useCallback } from "react";

/** A function removing the search parameter `key` from the current address. */
export function useDropSearchParam(key: string): () => void {
  const navigate = useNavigate();
  return useCallback(() => {
    void navigate({
      to: ".",
      search: ((prev: Record<string, unknown>) => ({ ...prev, [key]: undefined })) as never,
      replace: true,
    });
  }, [navigate, key]);
}

/** The webview's confirmation dialog for throwing away edits. */
export const confirmDiscard = (): boolean => window.confirm("Discard unsaved changes?");

/** A function setting search parameters of the current address, keeping the others. */
export function useSetSearchParams(): (params: Record<string, string>) => void {
  const navigate = useNavigate();
  return useCallback(
    (params) => {
      void navigate({
        to: ".",
        search: ((prev: Record<string, unknown>) => ({ ...prev, ...params })) as never,
      });
    },
    [navigate],
  );
}
