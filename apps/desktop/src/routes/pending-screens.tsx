// Screens of the route tree that arrive with their own work: the dashboard, the device settings
// page, the workspace view and the onboarding steps. Until then each route shows its name, so the
// route tree, guards and layouts can be driven end to end.
import { Text } from "@quillbeck/ui";
import type { ReactNode } from "react";
import { AppUpdateBadge } from "../components/update/app-update-badge";

function Pending({ screen, title, padded = false, children }: { screen: string; title: string; padded?: boolean; children?: ReactNode }) {
  return (
    <main data-screen={screen} className="min-h-screen bg-surface" style={{ padding: padded ? "2rem" : undefined }}>
      <Text as="h1" variant="title">
        {title}
      </Text>
      {children}
    </main>
  );
}

export const DashboardScreen = () => (
  <Pending screen="dashboard" title="Dashboard">
    <AppUpdateBadge className="fixed right-4 bottom-4" />
  </Pending>
);
export const DeviceSettingsScreen = () => <Pending screen="device-settings" title="This device" padded />;
export const WorkspaceScreen = () => <Pending screen="workspace" title="Workspace" />;
export const onboardingStepScreen = (step: string) => () => <Pending screen={`onboarding-${step}`} title={step} />;
