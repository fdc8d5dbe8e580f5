declare const __APP_VERSION__: string;
declare const __QB_SETTINGS__: Record<string, unknown>;
