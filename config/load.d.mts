export declare const configDir: string;
export declare const repoRoot: string;
export declare function settingsPath(): string;
export declare function loadSettings(): any;
export declare function appOrigin(settings?: any): string;
