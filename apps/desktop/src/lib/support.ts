// The support page, opened in the system browser.
import { shell } from "@quillbeck/framework";
import { settings } from "./config";

export const SUPPORT_URL: string = settings.supportUrl;

export function openSupport(): Promise<void> {
  return shell.open(SUPPORT_URL);
}
