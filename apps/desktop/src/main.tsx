import "./styles/globals.css";
import "./stores/appearance";
import { boot } from "./boot";

void boot();
