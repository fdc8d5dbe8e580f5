import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/globals.css";

function App() {
  return (
    <main style={{ fontFamily: "sans-serif", padding: 32, background: "#F8F7F5", minHeight: "100vh" }}>
      <h1>Quillbeck</h1>
      <p>Version {__APP_VERSION__}</p>
    </main>
  );
}

document.documentElement.dataset.booted = "true";
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
