// Fills the sign-in form of the page in the real window and presses "Sign In" (WebDriver).
import type { Session } from "../e2e/native/harness.ts";

export async function submitSignIn(session: Session, email: string, password: string): Promise<void> {
  await session.execute(
    `const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     for (const [id, value] of Object.entries(arguments[0])) {
       const el = document.getElementById(id);
       set.call(el, value);
       el.dispatchEvent(new Event("input", { bubbles: true }));
     }
     [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign In").click();`,
    { email, password },
  );
}
