// The phones attached to the daemons' machines, as any daemon last reported them. The list stays
// until the next report, also after sign-out.
import type { ConnectedDevice } from "@quillbeck/protocol";
import { create } from "zustand";

export interface ConnectedDevicesState {
  devices: ConnectedDevice[];
  onDevicesUpdated(devices: ConnectedDevice[]): void;
}

export const useConnectedDevicesStore = create<ConnectedDevicesState>()((set) => ({
  devices: [],
  onDevicesUpdated: (devices) => set({ devices }),
}));
