import "./styles/globals.css";
import "./stores/appearance";
// These stores register their cloud-socket handlers when first imported: they must listen from
// the start, before any screen imports them.
import "./stores/activity";
import "./stores/devices";
import "./stores/workspaces";
import { boot } from "./boot";
import { installDeviceDaemonClient } from "./lib/daemon-device-client";
import { installTestHooks } from "./lib/test-hooks";

performance.mark("qb:entry_evaluated");
installDeviceDaemonClient();
// Journey hooks: a build whose `testHooks` setting is off holds none of their code.
if (__QB_TEST_HOOKS_BUILD__) installTestHooks();
void boot();
