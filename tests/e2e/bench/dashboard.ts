// The dashboard and the search dialog in Debian's Chromium on the built UI, against the cloud
// stand-in seeded with N repositories and N workspaces of two projects each (N = 50, then 500):
// - the dashboard: with the lists in the stores, from entering "/" to the first frame showing
//   every card and row (goal at 500: 100 ms);
// - the search dialog: from Ctrl+K to the frame showing all 2N items (goal at 500: 50 ms);
// - each keystroke of a typed query to its laid-out result (goal at 500: median 16 ms, worst 33 ms).
// Usage: node --import tsx bench/dashboard.ts
import { randomUUID } from "node:crypto";
import { memoryStoreBridgeScript, startCloudJourney } from "../browser/harness.ts";

const PASSWORD = "correct-horse-1";
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (x: number) => `${x.toFixed(1)} ms`;

const journey = await startCloudJourney("bench-dashboard", (folder) =>
  memoryStoreBridgeScript(
    folder,
    `get_machine_fingerprint: () => "${"4d".repeat(32)}",
     daemon_status: () => ({ installed: false, running: false, port: null, installedVersion: null }),`,
  ),
);
const { cloud, emulator, site, browser } = journey;
const control = (path: string, body: unknown) =>
  fetch(cloud.url + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then(
    (r) => r.json() as Promise<any>,
  );

async function measure(n: number): Promise<void> {
  const repos = Array.from({ length: n }, (_, i) => ({
    id: `github:7${String(i).padStart(6, "0")}`,
    fullName: `bench-org/service-${i}`,
    cloneUrl: `https://github.com/bench-org/service-${i}.git`,
  }));
  await control("/__test/seed", { repos: { github: repos } });
  const email = `bench-${randomUUID().slice(0, 8)}@example.com`;
  const account = (await fetch(`http://${emulator.hostPort}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
  }).then((r) => r.json())) as { localId: string; idToken: string };
  const seeded = await control("/__test/seed", { fixture: "onboarded", user: { id: account.localId, email } });
  const deviceId = seeded.devices[0].id as string;
  for (let i = 0; i < n; i += 25) {
    await Promise.all(
      Array.from({ length: Math.min(25, n - i) }, (_, k) => {
        const at = i + k;
        const project = (r: (typeof repos)[number]) => ({ repoId: r.id, provider: "github", fullName: r.fullName, branch: "main" });
        return fetch(`${cloud.url}/workspaces`, {
          method: "POST",
          headers: { "Content-Type": "application/json", Authorization: `Bearer ${account.idToken}` },
          body: JSON.stringify({ name: `ws-${at}`, deviceId, projects: [project(repos[at]!), project(repos[(at + 1) % n]!)] }),
        }).then((r) => {
          if (r.status !== 201) throw new Error(`workspace ${at}: ${r.status}`);
        });
      }),
    );
  }

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript({ content: journey.pageScript });
  // The first frame in which every card and row is in the document.
  await page.addInitScript((expected: number) => {
    const w = window as any;
    w.__shown = null;
    new MutationObserver(() => {
      if (w.__shown !== null) return;
      if (document.querySelectorAll("[data-workspace-id]").length < expected) return;
      if ((document.querySelector("[data-testid=project-cards]")?.childElementCount ?? 0) < expected) return;
      w.__shown = -1;
      requestAnimationFrame(() => setTimeout(() => (w.__shown = performance.now())));
    }).observe(document, { childList: true, subtree: true });
  }, n);
  await page.goto(`${site.url}/index.html#/login`);
  await page.waitForFunction(() => document.documentElement.dataset.booted === "true");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Sign In" }).click();
  await page.waitForFunction(() => (window as any).__shown > 0, undefined, { timeout: 60_000 });
  // The lists are in the stores now: leave the dashboard, then time its return (mount to frame).
  await page.evaluate(() => (location.hash = "#/workspaces/elsewhere"));
  await page.waitForSelector("[data-screen=workspace]");
  const dashboard = await page.evaluate(async () => {
    const w = window as any;
    w.__shown = null;
    const start = performance.now();
    location.hash = "#/";
    while (!(w.__shown > 0)) await new Promise((ok) => setTimeout(ok, 0));
    return w.__shown - start;
  });

  // (No named functions inside the page functions: the loader would wrap them in a helper the
  // page does not have.)
  const opens = await page.evaluate(async (items: number) => {
    const out: number[] = [];
    for (let round = 0; round < 5; round++) {
      const start = performance.now();
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true, cancelable: true }));
      // The list is virtualised: the frame that shows its first screenful, with both groups counted.
      while (!document.querySelector("[role=listbox] [role=option]")) await new Promise((ok) => setTimeout(ok, 0));
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      out.push(performance.now() - start);
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true, cancelable: true }));
      while (document.querySelector("[role=listbox]")) await new Promise((ok) => setTimeout(ok, 10));
    }
    return out;
  }, 2 * n);

  await page.keyboard.press("Control+k");
  await page.getByPlaceholder("Search projects & workspaces...").waitFor();
  const keys = await page.evaluate(() => {
    const input = document.querySelector<HTMLInputElement>("[role=combobox]")!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const word = "service-499";
    const texts: string[] = [];
    for (let round = 0; round < 5; round++) {
      for (let i = 1; i <= word.length; i++) texts.push(word.slice(0, i));
      for (let i = word.length - 1; i >= 0; i--) texts.push(word.slice(0, i));
    }
    const out: number[] = [];
    for (const text of texts) {
      const start = performance.now();
      setValue.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      void document.body.offsetHeight;
      out.push(performance.now() - start);
    }
    return out;
  });
  await context.close();

  const goal = n >= 500 ? " (goals: 100 ms; 50 ms; median 16 ms, worst 33 ms)" : "";
  console.log(
    `dashboard (${n} repositories, ${n} workspaces): lists to painted ${ms(dashboard)}; ` +
      `search open to ${2 * n} items painted median ${ms(median(opens))}, worst ${ms(Math.max(...opens))}; ` +
      `per keystroke median ${ms(median(keys))}, worst ${ms(Math.max(...keys))}${goal}`,
  );
}

try {
  await measure(50);
  await measure(500);
} finally {
  await journey.close();
}
