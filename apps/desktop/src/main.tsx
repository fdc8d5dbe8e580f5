import "./styles/globals.css";
import "./stores/appearance";
import { boot } from "./boot";
import { installTestHooks } from "./lib/test-hooks";

performance.mark("qb:entry_evaluated");
installTestHooks();
void boot();
