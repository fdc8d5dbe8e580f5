// Application information.
import { invoke } from "../index.ts";

export const getName = () => invoke<string>("app.name");
export const getVersion = () => invoke<string>("app.version");
export const getIdentifier = () => invoke<string>("app.identifier");
export const getFrameworkVersion = () => invoke<string>("app.framework_version");
/** "install-root" when the app runs from a versioned install root, else null. */
export const getBundleType = () => invoke<string | null>("app.bundle_type");
