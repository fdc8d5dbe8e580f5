// The image tab: the file's bytes as a blob of its image type, shown only through <img> (an SVG's
// scripts stay inert there), with its name and natural size. The blob address is released when
// the path changes or the tab closes, and a reply that comes after that is discarded.
import { useEffect, useState } from "react";
import { imageMimeType } from "../../lib/file-types";
import { readWorkspaceFile } from "../../lib/daemon-files";
import { baseName } from "../../stores/workspace-view/files-slice";
import { useWorkspaceView } from "../../stores/workspace-view/provider";
import { EditorMessage } from "./file-editor";

export { isImageFile } from "../../lib/file-types";

export interface ImagePreviewProps {
  filePath: string;
}

type Shown = { path: string; url: string } | { path: string; error: string };

export function ImagePreview({ filePath }: ImagePreviewProps) {
  const workspaceId = useWorkspaceView((s) => s.workspaceId);
  const deviceId = useWorkspaceView((s) => s.deviceId);
  const [shown, setShown] = useState<Shown | null>(null);
  const [size, setSize] = useState<{ path: string; width: number; height: number } | null>(null);

  useEffect(() => {
    let live = true;
    let url: string | null = null;
    readWorkspaceFile(workspaceId, filePath, deviceId)
      .then(async (blob) => {
        if (!live) return;
        url = URL.createObjectURL(new Blob([await blob.arrayBuffer()], { type: imageMimeType(filePath) }));
        if (!live) {
          URL.revokeObjectURL(url);
          return;
        }
        setShown({ path: filePath, url });
      })
      .catch((e: unknown) => live && setShown({ path: filePath, error: e instanceof Error && e.message ? `Failed to load image: ${e.message}` : "Failed to load image" }));
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [workspaceId, deviceId, filePath]);

  if (shown?.path !== filePath) return <EditorMessage>Loading...</EditorMessage>;
  if ("error" in shown) return <EditorMessage>{shown.error}</EditorMessage>;
  return (
    <div data-slot="image-preview" className="flex h-full flex-col items-center justify-center overflow-hidden bg-[#F8F7F5] p-8">
      <img
        src={shown.url}
        alt={baseName(filePath)}
        onLoad={(e) => setSize({ path: filePath, width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })}
        className="max-h-[calc(100%-48px)] max-w-full rounded object-contain shadow-sm"
      />
      <div className="mt-3 flex gap-2 text-[12px] text-text-muted">
        <span className="font-medium">{baseName(filePath)}</span>
        {size?.path === filePath && (
          <span>
            {size.width} × {size.height}
          </span>
        )}
      </div>
    </div>
  );
}
