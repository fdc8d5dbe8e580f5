// A WebSocket class for the pool tests: each instance is opened, fed and closed by the test.
export class FakeWebSocket extends EventTarget {
  static instances: FakeWebSocket[] = [];
  static reset(): void {
    FakeWebSocket.instances = [];
  }
  readyState = 0;
  sent: string[] = [];
  closedWith: [number, string] | null = null;
  listeners = 0;

  constructor(readonly url: string) {
    super();
    FakeWebSocket.instances.push(this);
  }

  override addEventListener(...args: Parameters<EventTarget["addEventListener"]>): void {
    this.listeners++;
    super.addEventListener(...args);
  }
  override removeEventListener(...args: Parameters<EventTarget["removeEventListener"]>): void {
    this.listeners--;
    super.removeEventListener(...args);
  }

  send(data: string): void {
    this.sent.push(data);
  }
  close(code = 1005, reason = ""): void {
    if (this.readyState === 3) return;
    this.closedWith = [code, reason];
    this.finish(code, reason);
  }

  // The daemon's side.
  open(): void {
    this.readyState = 1;
    this.dispatchEvent(new Event("open"));
  }
  message(data: unknown): void {
    this.dispatchEvent(Object.assign(new Event("message"), { data: typeof data === "string" ? data : JSON.stringify(data) }));
  }
  /** A refused or broken connection: "error", then a 1006 close. */
  fail(): void {
    this.dispatchEvent(new Event("error"));
    this.finish(1006, "");
  }
  drop(code: number, reason = ""): void {
    this.finish(code, reason);
  }
  private finish(code: number, reason: string): void {
    this.readyState = 3;
    this.dispatchEvent(Object.assign(new Event("close"), { code, reason, wasClean: code === 1000 }));
  }
}

export const sockets = () => FakeWebSocket.instances;
export const lastSocket = () => FakeWebSocket.instances.at(-1)!;
export const liveSockets = () => FakeWebSocket.instances.filter((s) => s.readyState !== 3);
