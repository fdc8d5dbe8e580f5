declare const __APP_VERSION__: string;
declare const __QB_SETTINGS__: Record<string, unknown>;
/** The `testHooks` build setting, fixed at build time so that builds without it drop the hooks. */
declare const __QB_TEST_HOOKS_BUILD__: boolean;
