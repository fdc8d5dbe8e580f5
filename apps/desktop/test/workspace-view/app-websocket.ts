// The app's sockets in tests against the daemon stand-in: sent with the app's origin, as the
// webview does (install with `vi.stubGlobal("WebSocket", AppWebSocket)`).
import { APP_ORIGIN } from "@quillbeck/standin-daemon";
import WsWebSocket from "ws";

export class AppWebSocket extends WsWebSocket {
  constructor(url: string) {
    super(url, { origin: APP_ORIGIN });
  }
}
