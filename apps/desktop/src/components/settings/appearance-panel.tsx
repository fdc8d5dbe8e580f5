// The settings dialog's appearance panel: the theme and the editor font size of this machine.
import { AppearancePanel as KitAppearancePanel } from "@quillbeck/ui";
import { useAppearanceStore } from "../../stores/appearance";

export function AppearancePanel() {
  const theme = useAppearanceStore((s) => s.theme);
  const fontSize = useAppearanceStore((s) => s.editorFontSize);
  const { setTheme, setEditorFontSize } = useAppearanceStore.getState();
  return (
    <KitAppearancePanel theme={theme} onThemeChange={setTheme} fontSize={fontSize} onFontSizeChange={setEditorFontSize} />
  );
}
