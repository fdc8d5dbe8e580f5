// The terminal emulator and its fit add-on, loaded only when a terminal tab opens (its own chunk).
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type ITheme } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import "./terminal-emulator.css";

export { FitAddon, Terminal, type ITheme };
