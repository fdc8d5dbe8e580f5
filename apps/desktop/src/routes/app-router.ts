// The one router of the application: hash history, guards reading the global stores.
import { createHashHistory } from "@tanstack/react-router";
import { storeRouterContext } from "./context";
import { createAppRouter } from "./router";

export const router = createAppRouter(createHashHistory(), storeRouterContext());
