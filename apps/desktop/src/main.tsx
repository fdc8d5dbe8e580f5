import "./styles/globals.css";
import "./stores/appearance";
import { boot } from "./boot";
import { installTestHooks } from "./lib/test-hooks";

installTestHooks();
void boot();
