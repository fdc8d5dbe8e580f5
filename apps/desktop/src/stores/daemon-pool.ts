// The daemon connection pool's store: the boot calls `subscribe` at sign-in and the function it
// returns at sign-out.
//
// This build has no connection pool yet: `subscribe` opens nothing and returns a function that does
// nothing. The daemon-link work fills in this module (same names).
import { create } from "zustand";

export interface DaemonPoolState {
  /** Creates the pool and its listeners; returns the function that ends them. */
  subscribe(): () => void;
}

export const useDaemonPoolStore = create<DaemonPoolState>()(() => ({
  subscribe() {
    return () => {};
  },
}));
