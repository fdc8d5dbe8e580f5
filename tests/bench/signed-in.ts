// The start-up benchmark with a signed-in run beside the signed-out ones: starts the identity
// emulator and the cloud stand-in on free loopback ports, signs a new, onboarded user in once in the
// real host (through WebKitWebDriver), keeps that HOME (the stored session and the page's pointer at
// the stand-ins) as the template of each signed-in run, and runs startup.mjs with it while the
// stand-ins keep running. Without a template (any step failing) the signed-in figure is left out.
//
//   node --import tsx tests/bench/signed-in.ts <host> <floor> <dist>
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startCloud, startIdentityEmulator } from "@quillbeck/standin-cloud";
import { tempDir, waitFor } from "../e2e/lib/processes.ts";
import { launchHost, startDesktop } from "../e2e/native/harness.ts";
import { fillAndSubmit } from "../e2e/native/stand-in-session.ts";

const [hostBinary, floorBinary, distDir] = process.argv.slice(2) as [string, string, string];
const here = dirname(fileURLToPath(import.meta.url));
const PASSWORD = "bench-horse-1";

async function primeSignedInHome(home: string, cloudUrl: string, emulatorHost: string): Promise<void> {
  const email = `bench-${randomUUID().slice(0, 8)}@example.com`;
  const res = await fetch(`http://${emulatorHost}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true }),
  });
  if (!res.ok) throw new Error(`sign-up: ${res.status}`);
  const { localId } = (await res.json()) as { localId: string };
  const seed = await fetch(`${cloudUrl}/__test/seed`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ fixture: "onboarded", user: { id: localId, email, onboarding: { device: true } } }),
  });
  if (!seed.ok) throw new Error(`seed: ${seed.status} ${await seed.text()}`);

  const desktop = await startDesktop();
  try {
    const host = await launchHost(desktop, { home, binary: hostBinary });
    try {
      const { session } = host;
      const booted = () =>
        waitFor("the web UI to boot", async () => (await session.execute("return document.documentElement.dataset.booted")) === "true");
      await booted();
      const endpoints = JSON.stringify({ cloudBaseUrl: cloudUrl, landingUrl: `${cloudUrl}/site`, emulatorHost });
      await session.execute("localStorage.setItem('quillbeck:test-endpoints', arguments[0]); location.reload()", endpoints);
      await waitFor("the page to load again", async () =>
        (await session.execute(
          "return performance.getEntriesByType('navigation')[0]?.type === 'reload' && document.documentElement.dataset.booted === 'true' && !!document.getElementById('email')",
        )) === true,
      );
      await fillAndSubmit({ session }, { email, password: PASSWORD }, "Sign In");
      await waitFor(
        "the dashboard",
        async () => (await session.execute("return document.querySelector('[data-screen]')?.getAttribute('data-screen')")) === "dashboard",
        20_000,
      );
    } finally {
      await host.stop();
    }
  } finally {
    await desktop.stop();
  }
}

const emulator = await startIdentityEmulator({ port: 0 });
const noBuild = tempDir("bench-no-build");
const cloud = await startCloud({ port: 0, emulatorHost: emulator.hostPort, testControls: true, buildDir: noBuild.path, log: () => {} });
const home = tempDir("bench-signed-in");
let template: string[] = [];
try {
  await primeSignedInHome(home.path, cloud.url, emulator.hostPort);
  template = [home.path];
} catch (e) {
  console.log(`startup.signed_in_ratio: not measured: no signed-in start: ${(e as Error).message}`);
}
try {
  // Not spawnSync: the stand-ins answer from this process's event loop.
  const bench = spawn(process.execPath, [join(here, "startup.mjs"), hostBinary, floorBinary, distDir, ...template], { stdio: "inherit" });
  await new Promise((done) => bench.once("exit", done));
} finally {
  await cloud.close();
  await emulator.stop();
  home.remove();
  noBuild.remove();
}
process.exit(0);
