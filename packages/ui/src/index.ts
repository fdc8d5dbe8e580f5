// The UI kit: every component, hook and type by name.

export { cn, type ClassValue } from "./lib/cn";
export { DRAG_REGION_ATTR, dragRegion, handleDragRegionMouseDown } from "./lib/window-drag";

// Text and form elements
export { Text, Label, type TextProps, type TextVariant } from "./primitives/text";
export { Input, InputPrefixed, type InputProps, type InputPrefixedProps } from "./primitives/input";
export {
  LabeledField,
  SectionHeader,
  type LabeledFieldProps,
  type SectionHeaderProps,
} from "./primitives/labeled-field";
export { Switch, SwitchRow, type SwitchProps, type SwitchRowProps } from "./primitives/switch";
export { Slider, sliderValue, type SliderProps } from "./primitives/slider";

// Buttons and small marks
export { Button, buttonVariants, type ButtonProps, type ButtonSize, type ButtonVariant } from "./primitives/button";
export { Avatar, avatarTone, AVATAR_TONES, type AvatarProps, type AvatarSize } from "./primitives/avatar";
export {
  Chip,
  KbdHint,
  MonoTag,
  StatusDot,
  Skeleton,
  type ChipProps,
  type StatusDotProps,
  type StatusDotState,
} from "./primitives/marks";

// Containers
export { Alert, type AlertProps } from "./primitives/alert";
export { Card, CardActions, type CardActionsProps } from "./primitives/card";
export { CardSelect, useCardSelect, type CardSelectProps } from "./primitives/card-select";

// Overlays
export {
  Dialog,
  DialogTrigger,
  DialogClose,
  DialogContent,
  DialogHeader,
  DialogTitle,
  DialogDescription,
  DialogFooter,
  type DialogProps,
  type DialogContentProps,
} from "./primitives/dialog";
export {
  DropdownMenu,
  DropdownMenuTrigger,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuSeparator,
  type DropdownMenuItemProps,
} from "./primitives/dropdown-menu";
export {
  Select,
  SelectTrigger,
  SelectValue,
  SelectContent,
  SelectGroup,
  SelectLabel,
  SelectItem,
  type SelectItemProps,
} from "./primitives/select";

// Notifications and the command palette
export {
  toast,
  Toaster,
  TOAST_DURATION_MS,
  TOASTS_VISIBLE,
  type ToastId,
  type ToastKind,
  type ToastOptions,
} from "./primitives/toast";
export { CommandPrimitive } from "./primitives/command";

// Domain components
export type {
  WorkspaceProject,
  DeviceMetric,
  StepState,
  VerticalStepperChild,
  VerticalStepperStep,
} from "./components/types";
export { TopBarShell, type TopBarShellProps } from "./components/top-bar-shell";
export { AppTopBar, type AppTopBarProps } from "./components/app-top-bar";
export { SegmentedNav, type SegmentedNavItem, type SegmentedNavProps } from "./components/segmented-nav";
export {
  WorkspaceTopBar,
  FOCUS_WORKSPACE_NAME_EVENT,
  RENAME_DEBOUNCE_MS,
  type WorkspaceTopBarProps,
  type WorkspaceStatusOverride,
} from "./components/workspace-top-bar";
export { ProjectCard, type ProjectCardProps } from "./components/project-card";
export { ActiveWorkspaceRow, type ActiveWorkspaceRowProps } from "./components/active-workspace-row";
export {
  DeviceCard,
  DeviceMetricGrid,
  type DeviceCardProps,
  type DeviceMetricGridProps,
} from "./components/device-card";
export { ActivityLogItem, type ActivityLogItemProps } from "./components/activity-log-item";
export {
  ProjectBadge,
  RuntimeBadge,
  runtimeLabel,
  type BadgeSize,
  type ProjectBadgeProps,
  type RuntimeBadgeProps,
} from "./components/badges";
export { ProgressNumbered, type ProgressNumberedProps } from "./components/progress-numbered";
export { VerticalStepper, type VerticalStepperProps } from "./components/vertical-stepper";
export { QuillbeckMark, GitHubMark, GitLabTanuki, GoogleG, PulseOrnament } from "./components/marks";

// Hooks
export { useDebouncedCallback, type DebouncedCallback } from "./hooks/use-debounced-callback";
export { useField, type Field, type FieldSchema } from "./hooks/use-field";

// Settings dialog and its panels
export type {
  SettingsNavItemDef,
  TeamMemberEntry,
  PendingInviteEntry,
  ConnectionEntry,
  GitProvider,
  ThemeChoice,
  ModelDef,
  ModelGroups,
} from "./components/settings/types";
export { TIER_COLORS, OTHER_TIER_COLOR, tierColor, tierTagBackground } from "./components/settings/tier-colors";
export { SettingsDialog, type SettingsDialogProps } from "./components/settings/settings-dialog";
export { SettingsSidebar, type SettingsSidebarProps } from "./components/settings/settings-sidebar";
export { SettingsPanel, type SettingsPanelProps } from "./components/settings/settings-panel";
export { AccountPanel, type AccountPanelProps, type AccountPanelUser } from "./components/settings/account-panel";
export { TeamPanel, type TeamPanelProps } from "./components/settings/team-panel";
export { ConnectionsPanel, type ConnectionsPanelProps } from "./components/settings/connections-panel";
export { PreferencesPanel, type PreferencesPanelProps } from "./components/settings/preferences-panel";
export {
  AppearancePanel,
  FONT_SIZE_MIN,
  FONT_SIZE_MAX,
  type AppearancePanelProps,
} from "./components/settings/appearance-panel";
export { ThemeCard, type ThemeCardProps } from "./components/settings/theme-card";
export {
  ClaudeStatusCard,
  type ClaudeAuthStatus,
  type ClaudeStatusCardProps,
} from "./components/settings/claude-status-card";
export { ClaudePanel, type ClaudePanelProps } from "./components/settings/claude-panel";
export { ModelSelect, type ModelSelectProps } from "./components/settings/model-select";
// Create-workspace dialog
export { Stepper, type StepperProps } from "./create-workspace/stepper";
export {
  CreateWorkspaceDialog,
  type CreateWorkspaceDialogProps,
  type FooterKbdHint,
} from "./create-workspace/create-workspace-dialog";
export {
  RepoPickerList,
  visibleRepos,
  matchingBranches,
  type RepoOption,
  type RepoPickerListProps,
} from "./create-workspace/repo-picker-list";
export { PlatformToggle, type PlatformToggleProps } from "./create-workspace/platform-toggle";

// Project set-up editor
export type { EnvVar, ProjectSetupState } from "./project-setup/types";
export {
  RUNTIME_CATALOG,
  SERVICE_CATALOG,
  offeredRuntimes,
  effectiveRuntimes,
  type RuntimeOption,
  type ServiceOption,
} from "./project-setup/catalog";
export { projectSetupSummary } from "./project-setup/setup-summary";
export { applyServiceChange } from "./project-setup/service-variables";
export { parseEnvBlock } from "./project-setup/block-paste";
export { ProjectSetupAccordion, type ProjectSetupAccordionProps } from "./project-setup/project-setup-accordion";
export { RuntimePicker, type RuntimePickerProps } from "./project-setup/runtime-picker";
export { ServicePicker, type ServicePickerProps } from "./project-setup/service-picker";
export { CommandList, type CommandListProps } from "./project-setup/command-list";
export { DragHandle } from "./project-setup/drag-handle";
export { AddInline, type AddInlineProps } from "./project-setup/add-inline";
export { EnvVarGrid, type EnvVarGridProps } from "./project-setup/env-var-grid";
export { DevCommandField, type DevCommandFieldProps } from "./project-setup/dev-command-field";
export { ProjectSettingsDialog, type ProjectSettingsDialogProps } from "./project-setup/project-settings-dialog";
