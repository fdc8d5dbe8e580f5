// Onboarding steps that arrive with their own work. Until then each route shows its name, so the
// route tree, guards and layouts can be driven end to end.
import { Text } from "@quillbeck/ui";

function Pending({ screen, title, padded = false }: { screen: string; title: string; padded?: boolean }) {
  return (
    <main data-screen={screen} className="min-h-screen bg-surface" style={{ padding: padded ? "2rem" : undefined }}>
      <Text as="h1" variant="title">
        {title}
      </Text>
    </main>
  );
}

export const onboardingStepScreen = (step: string) => () => <Pending screen={`onboarding-${step}`} title={step} />;
