/** The command-palette list (root with filter, input, list, empty state, groups, items), unchanged. */
export { Command as CommandPrimitive } from "cmdk";
