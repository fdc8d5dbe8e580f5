// The route tree. Addresses live in the fragment of the page address (hash history).
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  Outlet,
  type RouterHistory,
} from "@tanstack/react-router";
import { NotFound, RootErrorBoundary } from "../components/error-pages";
import type { RouterContext } from "./context";
import { onboardingGuard, signedInGuard, signedOutGuard } from "./guards";
import { AppLayout, RootLayout } from "./layouts";
import {
  DashboardScreen,
  DeviceSettingsScreen,
  ForgotPasswordScreen,
  LoginScreen,
  OnboardingLayout,
  onboardingStepScreen,
  RegisterScreen,
  WorkspaceScreen,
} from "./screens";
import {
  appSearchSchema,
  onboardingTeamSearchSchema,
  parseSearch,
  stringifySearch,
  workspaceSearchSchema,
} from "./search";

const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: RootLayout,
  errorComponent: RootErrorBoundary,
  notFoundComponent: NotFound,
});

const appRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "_app",
  component: AppLayout,
  validateSearch: appSearchSchema,
  beforeLoad: ({ context }) => signedInGuard(context),
});

const dashboardRoute = createRoute({ getParentRoute: () => appRoute, path: "/", component: DashboardScreen });
const deviceSettingsRoute = createRoute({
  getParentRoute: () => appRoute,
  path: "device-settings",
  component: DeviceSettingsScreen,
});
const workspaceRoute = createRoute({
  getParentRoute: () => appRoute,
  path: "workspaces/$id",
  validateSearch: workspaceSearchSchema,
  component: WorkspaceScreen,
});

const authRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "_auth",
  component: Outlet,
  beforeLoad: ({ context }) => signedOutGuard(context),
});
const loginRoute = createRoute({ getParentRoute: () => authRoute, path: "login", component: LoginScreen });
const registerRoute = createRoute({ getParentRoute: () => authRoute, path: "register", component: RegisterScreen });
const forgotPasswordRoute = createRoute({
  getParentRoute: () => authRoute,
  path: "forgot-password",
  component: ForgotPasswordScreen,
});

const onboardingRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "onboarding",
  component: OnboardingLayout,
  beforeLoad: ({ context, location }) => onboardingGuard(context, location),
});
const onboardingStep = <P extends Parameters<typeof onboardingStepScreen>[0]>(path: P) =>
  createRoute({ getParentRoute: () => onboardingRoute, path, component: onboardingStepScreen(path) });
const onboardingTeamRoute = createRoute({
  getParentRoute: () => onboardingRoute,
  path: "team",
  validateSearch: onboardingTeamSearchSchema,
  component: onboardingStepScreen("team"),
});

export const routeTree = rootRoute.addChildren([
  appRoute.addChildren([dashboardRoute, deviceSettingsRoute, workspaceRoute]),
  authRoute.addChildren([loginRoute, registerRoute, forgotPasswordRoute]),
  onboardingRoute.addChildren([
    onboardingStep("welcome"),
    onboardingTeamRoute,
    onboardingStep("device"),
    onboardingStep("claude"),
    onboardingStep("git"),
    onboardingStep("complete"),
  ]),
]);

export function createAppRouter(history: RouterHistory, context: RouterContext) {
  return createRouter({
    routeTree,
    history,
    context,
    parseSearch,
    stringifySearch,
    notFoundMode: "root",
    defaultErrorComponent: RootErrorBoundary,
    defaultNotFoundComponent: NotFound,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
