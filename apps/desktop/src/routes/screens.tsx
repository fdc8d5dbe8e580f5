// The screens of the route tree, each a chunk of its own that the router loads with `import()`
// when a route first needs it (and preloads while the route's guard runs). Nothing here is imported
// statically: the entry script holds only the boot, the router and the layouts, so before its first
// frame the page evaluates no more than the first route needs. A screen module is added here as
// one more `lazyRouteComponent(() => import("./<area>/<screen>"), "<ExportName>")`, never with a
// static import or re-export.
import { lazyRouteComponent } from "@tanstack/react-router";

export const DashboardScreen = lazyRouteComponent(() => import("./dashboard/dashboard"), "DashboardScreen");
export const DeviceSettingsScreen = lazyRouteComponent(() => import("./device/device-settings"), "DeviceSettingsScreen");
export const WorkspaceScreen = lazyRouteComponent(() => import("./workspace/workspace-page"), "WorkspaceScreen");

export const LoginScreen = lazyRouteComponent(() => import("../components/auth/screens"), "LoginScreen");
export const RegisterScreen = lazyRouteComponent(() => import("../components/auth/screens"), "RegisterScreen");
export const ForgotPasswordScreen = lazyRouteComponent(() => import("../components/auth/screens"), "ForgotPasswordScreen");

export const OnboardingLayout = lazyRouteComponent(() => import("./onboarding/layout"), "OnboardingLayout");

// The onboarding steps' screens, one chunk each.
const onboardingScreens = {
  welcome: () => lazyRouteComponent(() => import("./onboarding/welcome"), "Welcome"),
  team: () => lazyRouteComponent(() => import("./onboarding/team"), "TeamStep"),
  device: () => lazyRouteComponent(() => import("./onboarding/device"), "DeviceStep"),
  claude: () => lazyRouteComponent(() => import("./onboarding/claude"), "ClaudeStep"),
  git: () => lazyRouteComponent(() => import("./onboarding/git"), "GitStep"),
  complete: () => lazyRouteComponent(() => import("./onboarding/complete"), "CompleteStep"),
};
export const onboardingStepScreen = (step: keyof typeof onboardingScreens) => onboardingScreens[step]();
