import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { loadSettings } from "../../../config/load.mjs";
import {
  applyServiceChange,
  effectiveRuntimes,
  EnvVarGrid,
  parseEnvBlock,
  ProjectSettingsDialog,
  ProjectSetupAccordion,
  projectSetupSummary,
  RuntimePicker,
  SERVICE_CATALOG,
  ServicePicker,
  type EnvVar,
  type ProjectSetupState,
} from "../src";

const project = (id: string, fields: Partial<ProjectSetupState> = {}): ProjectSetupState => ({
  id,
  name: `acme/${id}`,
  enabled: true,
  expanded: false,
  runtimes: [],
  services: [],
  commands: [],
  devCommand: "",
  envVars: [],
  ...fields,
});

describe("projectSetupSummary", () => {
  it.each([
    {
      fields: {
        runtimes: ["node", "go"],
        commands: [{ id: "1", cmd: "pnpm i" }],
        devCommand: "pnpm dev",
        envVars: [
          { key: "A", value: "1" },
          { key: "B", value: "2" },
          { key: "C", value: "3" },
        ],
      },
      text: "2 runtimes · 1 setup · dev · 3 env",
    },
    { fields: {}, text: "No setup" },
    { fields: { runtimes: ["node"], services: ["redis"] }, text: "1 runtime · 1 service" },
    { fields: { services: ["redis", "mongo"], commands: [{ id: "1", cmd: "a" }, { id: "2", cmd: "b" }] }, text: "2 services · 2 setup" },
  ])("$text", ({ fields, text }) => {
    expect(projectSetupSummary(project("p", fields))).toBe(text);
  });
});

describe("applyServiceChange", () => {
  const defaults = Object.fromEntries(SERVICE_CATALOG.map((s) => [s.id, s.envDefault]));
  it.each<{ name: string; vars: EnvVar[]; prev: string[]; next: string[]; out: EnvVar[] }>([
    {
      name: "postgres added while DATABASE_URL exists adds nothing",
      vars: [{ key: "DATABASE_URL", value: "postgres://other" }],
      prev: [],
      next: ["postgres"],
      out: [{ key: "DATABASE_URL", value: "postgres://other" }],
    },
    {
      name: "redis removed after REDIS_URL was edited keeps it",
      vars: [{ key: "REDIS_URL", value: "redis://cache:6380" }],
      prev: ["redis"],
      next: [],
      out: [{ key: "REDIS_URL", value: "redis://cache:6380" }],
    },
    {
      name: "redis removed with the default in place removes every default copy",
      vars: [
        { key: "REDIS_URL", value: "redis://localhost:6379" },
        { key: "X", value: "1" },
        { key: "REDIS_URL", value: "redis://localhost:6379" },
      ],
      prev: ["redis"],
      next: [],
      out: [{ key: "X", value: "1" }],
    },
    {
      name: "an addition and a removal in one change, additions in the next list's order",
      vars: [{ key: "REDIS_URL", value: "redis://localhost:6379" }],
      prev: ["redis"],
      next: ["mongo", "postgres"],
      out: [
        { key: "MONGO_URL", value: "mongodb://localhost:27017/dev" },
        { key: "DATABASE_URL", value: defaults.postgres },
      ],
    },
    { name: "an unknown service changes nothing", vars: [], prev: ["kafka"], next: ["nats"], out: [] },
  ])("$name", ({ vars, prev, next, out }) => {
    expect(applyServiceChange(vars, prev, next)).toEqual(out);
  });

  it("DATABASE_URL carries the build's database password", () => {
    const password = loadSettings().devDatabasePassword;
    expect(password).toMatch(/^[a-z]{9}$/);
    expect(defaults.postgres).toBe(`postgres://quillbeck:${password}@localhost:5432/dev`);
  });
});

describe("parseEnvBlock", () => {
  it.each<{ name: string; text: string; out: EnvVar[] | null }>([
    { name: "two lines around a comment", text: "A=1\n# comment\nB=2", out: [{ key: "A", value: "1" }, { key: "B", value: "2" }] },
    { name: "a single line", text: "A=1", out: null },
    { name: "a line starting with =", text: "A=1\n=2", out: null },
    { name: "an empty paste", text: "", out: null },
    { name: "CRLF line ends and blanks", text: "  A = 1 \r\n\r\n\tB=  two words  \r\n", out: [{ key: "A", value: "1" }, { key: "B", value: "two words" }] },
    { name: "a lone # and comments", text: "#\nA=1\n   # note\nB=2\n#", out: [{ key: "A", value: "1" }, { key: "B", value: "2" }] },
    { name: "a key that trims to nothing", text: "A=1\n   =2", out: null },
    { name: "a blank key before =", text: "A=1\n \t=x", out: null },
    { name: "a line without =", text: "A=1\nB", out: null },
    { name: "a value holding =", text: "A=b=c\nB=", out: [{ key: "A", value: "b=c" }, { key: "B", value: "" }] },
    { name: "quotes kept", text: `A="x y"\nB='z'`, out: [{ key: "A", value: '"x y"' }, { key: "B", value: "'z'" }] },
    { name: "duplicate keys kept", text: "A=1\nA=2", out: [{ key: "A", value: "1" }, { key: "A", value: "2" }] },
    { name: "only comments", text: "# a\n# b", out: null },
  ])("$name", ({ text, out }) => {
    expect(parseEnvBlock(text)).toEqual(out);
  });

  it("reads thousands of lines", () => {
    const text = Array.from({ length: 5000 }, (_, i) => `K${i}=v${i}`).join("\n");
    const vars = parseEnvBlock(text)!;
    expect(vars).toHaveLength(5000);
    expect(vars[4999]).toEqual({ key: "K4999", value: "v4999" });
  });
});

describe("RuntimePicker", () => {
  it("under linux a stored ios is not shown and the first change drops it; the platform alone emits nothing", async () => {
    expect(effectiveRuntimes(["node", "ios"], "linux")).toEqual(["node"]);
    expect(effectiveRuntimes(["node", "ios"], "darwin")).toEqual(["node", "ios"]);
    const onChange = vi.fn();
    const view = render(<RuntimePicker selected={["node", "ios"]} platform="linux" onChange={onChange} />);
    const picker = screen.getByTestId("runtime-picker");
    expect(within(picker).queryByText("iOS SDK")).toBeNull();
    expect(picker.textContent).toContain("Node");
    const trigger = within(picker).getByRole("button", { name: "1 selected" });
    await userEvent.click(trigger);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).not.toContain("iOS SDK");
    await userEvent.click(screen.getByRole("option", { name: "Go" }));
    expect(onChange).toHaveBeenLastCalledWith(["node", "go"]);
    view.rerender(<RuntimePicker selected={["node", "ios"]} platform="darwin" onChange={onChange} />);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("option", { name: "iOS SDK" }).getAttribute("aria-selected")).toBe("true");
  });

  it("shows Add runtimes... when empty", () => {
    render(<RuntimePicker selected={[]} onChange={() => {}} />);
    expect(screen.getByRole("button", { name: "Add runtimes..." })).toBeTruthy();
  });
});

describe("ServicePicker drop-down", () => {
  function Harness({ onChange }: { onChange: (s: string[]) => void }) {
    const [selected, setSelected] = useState<string[]>(["redis", "custom"]);
    return (
      <div>
        <button type="button">outside</button>
        <ServicePicker
          selected={selected}
          onChange={(next) => {
            onChange(next);
            setSelected(next);
          }}
        />
      </div>
    );
  }

  it("stays open on row clicks and chip removal, closes on an outside click, and the trigger toggles it", async () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const trigger = screen.getByRole("button", { name: "2 selected" });
    expect(screen.getByText("custom")).toBeTruthy();
    await userEvent.click(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    await userEvent.click(screen.getByRole("option", { name: "PostgreSQL" }));
    expect(onChange).toHaveBeenLastCalledWith(["redis", "custom", "postgres"]);
    expect(screen.getByRole("listbox")).toBeTruthy();
    await userEvent.click(screen.getByRole("option", { name: "Redis" }));
    expect(onChange).toHaveBeenLastCalledWith(["custom", "postgres"]);
    await userEvent.click(screen.getByRole("button", { name: "Remove custom" }));
    expect(onChange).toHaveBeenLastCalledWith(["postgres"]);
    expect(screen.getByRole("listbox")).toBeTruthy();
    // The trigger's own click closes it and does not reopen it.
    await userEvent.click(screen.getByRole("button", { name: "1 selected" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "1 selected" }));
    expect(screen.getByRole("listbox")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "outside" }));
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("ProjectSetupAccordion", () => {
  function setup(projects: ProjectSetupState[], platform?: "linux" | "darwin") {
    const onChange = vi.fn<(next: ProjectSetupState[]) => void>();
    render(<ProjectSetupAccordion projects={projects} onChange={onChange} platform={platform} />);
    return onChange;
  }

  it("flips expanded and enabled, replacing only the changed project", async () => {
    const projects = [project("a"), project("b", { saving: true, runtimes: ["node"] })];
    const onChange = setup(projects);
    const [, second] = screen.getAllByTestId("project-setup");
    expect(within(second).getByLabelText("Saving")).toBeTruthy();
    expect(second.textContent).toContain("1 runtime");
    await userEvent.click(within(second).getByRole("button", { name: "Expand project" }));
    const next = onChange.mock.calls[0][0];
    expect(next[0]).toBe(projects[0]);
    expect(next[1]).not.toBe(projects[1]);
    expect(next[1]).toEqual({ ...projects[1], expanded: true });
    await userEvent.click(within(second).getByRole("switch"));
    expect(onChange.mock.calls[1][0][1].enabled).toBe(false);
    expect(onChange.mock.calls[1][0][0]).toBe(projects[0]);
  });

  it("adds commands with fresh ids and variables empty; services go through the variable rule", async () => {
    const projects = [project("a", { expanded: true, commands: [{ id: "c1", cmd: "make" }] })];
    const onChange = setup(projects);
    expect(screen.getByRole("button", { name: "Collapse project" }).getAttribute("aria-expanded")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "+ Add command" }));
    const commands = onChange.mock.calls[0][0][0].commands;
    expect(commands[0]).toEqual({ id: "c1", cmd: "make" });
    expect(commands[1].cmd).toBe("");
    expect(commands[1].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await userEvent.click(screen.getByRole("button", { name: "+ Add variable" }));
    expect(onChange.mock.calls[1][0][0].envVars).toEqual([{ key: "", value: "" }]);
    await userEvent.click(screen.getByRole("button", { name: "Add services..." }));
    await userEvent.click(screen.getByRole("option", { name: "Redis" }));
    expect(onChange.mock.calls[2][0][0]).toMatchObject({
      services: ["redis"],
      envVars: [{ key: "REDIS_URL", value: "redis://localhost:6379" }],
    });
  });
});

describe("EnvVarGrid paste", () => {
  function paste(target: Element, text: string) {
    const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    event.clipboardData = { getData: (type: string) => (type === "text/plain" ? text : "") };
    target.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it("a block replaces the paste once: filled rows stay, the parsed ones follow", () => {
    const onChange = vi.fn();
    render(
      <EnvVarGrid
        items={[
          { key: "", value: "" },
          { key: "KEEP", value: "" },
        ]}
        onChange={onChange}
        onAdd={() => {}}
      />,
    );
    const [key] = screen.getAllByPlaceholderText("KEY");
    expect(paste(key, "A=1\n# comment\nB=2")).toBe(true);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith([
      { key: "KEEP", value: "" },
      { key: "A", value: "1" },
      { key: "B", value: "2" },
    ]);
  });

  it("one empty row and A=1, a comment, B=2 gives exactly A=1 and B=2; a non-block pastes normally", () => {
    const onChange = vi.fn();
    render(<EnvVarGrid items={[{ key: "", value: "" }]} onChange={onChange} onAdd={() => {}} />);
    const value = screen.getByPlaceholderText("value");
    expect(paste(value, "A=1\n# comment\nB=2")).toBe(true);
    expect(onChange).toHaveBeenCalledWith([
      { key: "A", value: "1" },
      { key: "B", value: "2" },
    ]);
    onChange.mockClear();
    for (const text of ["A=1", "A=1\n=2", ""]) expect(paste(value, text)).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
    expect(value.getAttribute("autocomplete")).toBe("off");
    expect(value.getAttribute("spellcheck")).toBe("false");
  });

  it("a paste that is not a block lands in the input", async () => {
    function Harness() {
      const [items, setItems] = useState<EnvVar[]>([{ key: "", value: "" }]);
      return <EnvVarGrid items={items} onChange={setItems} onAdd={() => {}} />;
    }
    render(<Harness />);
    const key = screen.getByPlaceholderText("KEY") as HTMLInputElement;
    await userEvent.click(key);
    await userEvent.paste("API_TOKEN");
    expect(key.value).toBe("API_TOKEN");
    await userEvent.click(screen.getByRole("button", { name: "Remove variable" }));
    expect(screen.queryByPlaceholderText("KEY")).toBeNull();
  });
});

describe("ProjectSettingsDialog", () => {
  it("binds the editors, and Save reads Saving… and is disabled while saving; Cancel calls onCancel", async () => {
    const h = { onSave: vi.fn(), onCancel: vi.fn(), onDevCommandChange: vi.fn(), onCommandsChange: vi.fn() };
    const props = {
      open: true,
      onOpenChange: () => {},
      projectName: "acme/very-long-project-name",
      commands: [{ id: "c1", cmd: "pnpm install" }],
      onCommandAdd: () => {},
      devCommand: "pnpm dev",
      envVars: [{ key: "A", value: "1" }],
      onEnvVarsChange: () => {},
      onEnvVarAdd: () => {},
      ...h,
    };
    const view = render(<ProjectSettingsDialog {...props} />);
    const dialog = screen.getByRole("dialog", { name: "acme/very-long-project-name" });
    expect(dialog.textContent).toContain("Settings");
    expect((screen.getByRole("textbox", { name: "Command" }) as HTMLInputElement).value).toBe("pnpm install");
    fireEvent.change(screen.getByRole("textbox", { name: "Dev command" }), { target: { value: "make run" } });
    expect(h.onDevCommandChange).toHaveBeenCalledWith("make run");
    fireEvent.change(screen.getByRole("textbox", { name: "Command" }), { target: { value: "npm ci" } });
    expect(h.onCommandsChange).toHaveBeenCalledWith([{ id: "c1", cmd: "npm ci" }]);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(h.onSave).toHaveBeenCalledTimes(1);
    view.rerender(<ProjectSettingsDialog {...props} saving />);
    const saving = screen.getByRole("button", { name: "Saving…" }) as HTMLButtonElement;
    expect(saving.disabled).toBe(true);
    await userEvent.click(saving);
    expect(h.onSave).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(h.onCancel).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });
});
