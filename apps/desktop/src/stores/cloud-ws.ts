// The cloud WebSocket: connected at sign-in and closed at sign-out by the boot's identity
// subscription.
//
// This build has no cloud WebSocket yet: `connect` and `disconnect` do nothing. The cloud-client
// work fills in this module (same names).
import { create } from "zustand";

export interface CloudWsState {
  connected: boolean;
  connect(): void;
  disconnect(): void;
}

export const useCloudWsStore = create<CloudWsState>()(() => ({
  connected: false,
  connect() {},
  disconnect() {},
}));
