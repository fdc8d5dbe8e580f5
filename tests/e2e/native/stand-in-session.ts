// What the signed-in native journeys share: pointing the test-hook build at this journey's cloud
// stand-in and identity emulator (kept in the page's local storage), and filling in a form.
import { randomUUID } from "node:crypto";
import { waitFor } from "../lib/processes.ts";
import type { Host } from "./harness.ts";

export interface StandInEndpoints {
  cloudBaseUrl: string;
  landingUrl: string;
  emulatorHost: string;
}

export const booted = (host: Host) =>
  waitFor("the web UI to boot", async () => (await host.session.execute("return document.documentElement.dataset.booted")) === "true");

/** Points a launched app at the given stand-ins; reloads the page only when they changed. */
export async function pointAtStandIns(host: Host, endpoints: StandInEndpoints): Promise<void> {
  await booted(host);
  const want = JSON.stringify(endpoints);
  const have = await host.session.execute("return localStorage.getItem('quillbeck:test-endpoints')");
  if (have === want) return;
  // The old document carries a mark; the new one has booted once the mark is gone.
  await host.session.execute("localStorage.setItem('quillbeck:test-endpoints', arguments[0]); window.__old = true; location.reload()", want);
  await waitFor("the page to load again", async () =>
    (await host.session.execute("return !window.__old && document.documentElement.dataset.booted === 'true'")) === true,
  );
}

/** Types into inputs (by id) as a user would, then presses the button with that text. */
export async function fillAndSubmit(host: Pick<Host, "session">, fields: Record<string, string>, button: string): Promise<void> {
  await host.session.execute(
    `const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     for (const [id, value] of Object.entries(arguments[0])) {
       const el = document.getElementById(id);
       set.call(el, value);
       el.dispatchEvent(new Event("input", { bubbles: true }));
     }
     [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[1]).click();`,
    fields,
    button,
  );
}

/** A new account on the identity emulator. */
export async function signUpOnEmulator(emulatorHost: string, password: string): Promise<{ email: string; uid: string }> {
  const email = `native-${randomUUID().slice(0, 8)}@example.com`;
  const res = await fetch(`http://${emulatorHost}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password, returnSecureToken: true }),
  });
  if (!res.ok) throw new Error(`sign-up failed: ${res.status} ${await res.text()}`);
  const body = (await res.json()) as { localId: string };
  return { email, uid: body.localId };
}

/**
 * Clicks, on the next turn, the enabled button with this text (inside the first `scope` element
 * whose text holds `within`), so that a confirmation it opens does not block the driver's call.
 * Resolves to whether there was such a button.
 */
export function clickButtonLater(host: Host, text: string, scope = "body", within = ""): Promise<boolean> {
  return host.session.execute<boolean>(
    `const root = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.includes(arguments[2]));
     const b = root && [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!b || b.disabled) return false;
     setTimeout(() => b.click(), 0);
     return true;`,
    text,
    scope,
    within,
  );
}
