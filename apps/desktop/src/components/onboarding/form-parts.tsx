// What the team step's forms share: the danger alert above a form, "Back" to the welcome screen,
// and whether the form is still on screen when a reply arrives.
import { Alert, Button } from "@quillbeck/ui";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useRef } from "react";

export function FormAlert({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <Alert variant="danger" role="alert">
      {message}
    </Alert>
  );
}

export function BackToWelcome() {
  const navigate = useNavigate();
  return (
    <Button type="button" variant="ghost" onClick={() => void navigate({ to: "/onboarding/welcome" })}>
      Back
    </Button>
  );
}

/** False once the component has left the screen. */
export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
