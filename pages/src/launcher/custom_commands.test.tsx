import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { JsonObject } from "../contract/commands";
import { executionForMode, updatedNotice } from "./custom_commands";
import {
  byId,
  calls,
  click,
  commandsSent,
  deliver,
  field,
  h,
  key,
  keyUp,
  row,
  showRows,
  start,
  typeInto,
  useLauncherHarness,
} from "./launcher_harness";
import { parseParams } from "./params";

useLauncherHarness();

const shellCommand = (shell: string, extra: JsonObject = {}): JsonObject => ({
  id: "c1",
  name: "Greet",
  kind: "Command",
  origin: "user",
  execution: { mode: "shell", program: "/bin/sh", shell },
  ...extra,
});
const scriptCommand = (template: string): JsonObject => ({
  ...shellCommand(""),
  execution: { mode: "script", program: "python3", script_path: "/s.py", template },
});
const boxes = () => [...document.querySelectorAll<HTMLInputElement>(".cc-param")];
const sentParams = () => calls("activate").map((a) => (a.act as { object: JsonObject }).object.command_param_data);

describe("parameters", () => {
  it("are read by the back end's rule: name before the first colon, default after it, ? optional", () => {
    const cases: [string, [string, string | null, boolean, boolean][]][] = [
      // text -> [name, default, optional, required]
      [
        "echo {who} {greeting:Hi there} {tag?}",
        [
          ["who", null, false, true],
          ["greeting", "Hi there", false, false],
          ["tag", null, true, false],
        ],
      ],
      ["{x:a:b}", [["x", "a:b", false, false]]],
      ["{n:5?}", [["n", "5", true, false]]],
      [
        "{ a } {a} {a:z} {b}",
        [
          ["a", null, false, true],
          ["b", null, false, true],
        ],
      ],
      ["no placeholders {} here", []],
    ];
    for (const [commandText, expected] of cases) {
      expect(
        parseParams(commandText).map((p) => [p.name, p.fallback, p.optional, p.required]),
        commandText,
      ).toEqual(expected);
    }
    expect(parseParams("{a} {b}").map((p) => p.position)).toEqual([1, 2]);
  });

  it("show one box per name on the selected command, named by the command and position", async () => {
    await start();
    await showRows([row(shellCommand("echo {who} {greeting:Hi there} {tag?} {who}")), row({ kind: "Application", name: "Safari" })]);
    expect(boxes().map((b) => [b.id, b.placeholder])).toEqual([
      ["cc-input-c1-1", "who"],
      ["cc-input-c1-2", "Hi there"],
      ["cc-input-c1-3", "tag"],
    ]);
    expect(h.store.get().returnHint).toBe("Run Command");
    await key("ArrowDown");
    expect(boxes()).toEqual([]);
  });

  it("mark only the empty required box on Enter and send nothing; filled in, they send every name", async () => {
    await start();
    await showRows([row(shellCommand("echo {who} {greeting:Hi there} {tag?}"))]);
    await key("Enter");
    expect(boxes().map((b) => b.classList.contains("cc-param-error"))).toEqual([true, false, false]);
    expect(commandsSent()).toEqual([]);
    expect(h.store.get().query).toBe("x");

    await typeInto(byId("cc-input-c1-1"), "Ann");
    expect(boxes()[0].classList.contains("cc-param-error")).toBe(false);
    await key("Enter", {}, byId("cc-input-c1-1"));
    expect(sentParams()).toEqual([{ who: "Ann", greeting: "Hi there", tag: "" }]);
    expect(commandsSent()).toContain("update_command_history");
    expect(h.store.get()).toMatchObject({ query: "", rows: [] });
  });

  it("send defaults by name, and run a command without placeholders at once", async () => {
    // A refused run is the back end's to report: no notice.
    h.answers = { activate: () => ({ ok: false, error: "refused" }) };
    await start();
    const cases: [JsonObject, unknown][] = [
      [scriptCommand("--x={x:a:b}"), { x: "a:b" }],
      [shellCommand('-c "sleep {n:5?}"'), { n: "5" }],
      [shellCommand("echo hi"), undefined],
    ];
    for (const [command, data] of cases) {
      await showRows([row(command)]);
      await key("Enter");
      expect(sentParams(), JSON.stringify(command.execution)).toEqual([data]);
    }
    expect(h.store.get().notice).toBeNull();
  });

  it("take the Tab key through the boxes before the selection moves", async () => {
    await start();
    await showRows([row(shellCommand("echo {a} {b}")), row({ kind: "Application", name: "Safari" })]);
    await act(async () => field().focus());
    const focusAfter = async (mods: KeyboardEventInit = {}) => {
      await key("Tab", mods);
      return [document.activeElement?.id, h.store.get().selected];
    };
    expect(await focusAfter()).toEqual(["cc-input-c1-1", 0]);
    expect(await focusAfter()).toEqual(["cc-input-c1-2", 0]);
    expect(await focusAfter({ shiftKey: true })).toEqual(["cc-input-c1-1", 0]);
    await key("Tab");
    expect(await focusAfter()).toEqual(["vudovovudi-input", 1]);

    // A late answer of the search shows the rows again while a box has the
    // focus: Tab goes on from that box.
    const rows = [row(shellCommand("echo {a} {b}"))];
    await showRows(rows);
    await act(async () => field().focus());
    expect(await focusAfter()).toEqual(["cc-input-c1-1", 0]);
    await showRows(rows);
    expect(await focusAfter()).toEqual(["cc-input-c1-2", 0]);
  });

  it("a shortcut run searches the command's name and focuses its first box 40 ms later", async () => {
    const command = shellCommand("echo {who}");
    h.answers = { vantrel_search: { result_type: "search", data: [row(command)] } };
    await start();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await deliver("renderer-action", { act: "activate_custom_command_via_shortcut", data: { custom_command: { success: true, command } } });
    expect(calls("vantrel_search")).toEqual([{ searchQuery: { query: "Greet", with_soulver_active: false } }]);
    expect(h.store.get()).toMatchObject({ query: "Greet", expanded: true, view: "search-results", paramTabCount: 1 });
    await act(async () => vi.advanceTimersByTime(39));
    expect(document.activeElement?.id).not.toBe("cc-input-c1-1");
    await act(async () => vi.advanceTimersByTime(1));
    expect(document.activeElement?.id).toBe("cc-input-c1-1");
  });
});

describe("the editor", () => {
  it("switching Script to Shell keeps program and template and drops the script path", () => {
    const script = { mode: "script", program: "python3", script_path: "/s.py", template: "{a}", working_directory: "/w" };
    expect(executionForMode(script, "shell")).toEqual({
      mode: "shell",
      program: "python3",
      shell: "",
      template: "{a}",
      working_directory: "/w",
    });
    expect(executionForMode({}, "script")).toEqual({ mode: "script", program: "", script_path: "", template: "", working_directory: null });
  });

  it("creates a command from the form and says so", async () => {
    h.answers = { create_custom_command: { success: true, message: "ok" } };
    await start();
    await showRows([row({ kind: "Command", origin: "vantrel", name: "Create Command" })]);
    await key("Enter");
    expect(h.store.get()).toMatchObject({ view: "custom_commands/new", returnHint: "Create new Command", expanded: true, rows: [] });
    expect(document.activeElement?.id).toBe("cc-name");
    await typeInto(byId("cc-name"), "Hello");
    await act(async () => {
      const mode = document.getElementById("cc-mode") as HTMLSelectElement;
      mode.value = "shell";
      mode.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await typeInto(byId("cc-program"), "/bin/sh");
    await typeInto(byId("cc-shell"), '-c "echo {who}"');
    await key("Enter", {}, byId("cc-shell"));
    expect(calls("create_custom_command")).toEqual([
      {
        customCommandForm: {
          name: "Hello",
          execution: { mode: "shell", program: "/bin/sh", shell: '-c "echo {who}"', template: "", working_directory: null },
        },
      },
    ]);
    expect(h.store.get()).toMatchObject({ view: "search-results", commandForm: {}, notice: { text: "Command created" } });
  });

  it("edits with Cmd+E: the loaded record goes back unchanged with the full icon path", async () => {
    const stored = {
      id: "c1",
      name: "A command with a rather long name",
      version: 2,
      keyboard_shortcut: null,
      created_at: 5,
      icon: "icon.png",
      execution: { mode: "shell", program: "sh", shell: "x" },
    };
    h.answers = {
      get_custom_command_by_id: { success: true, command: stored, full_icon_path: "/data/commands/c1/icon.png" },
      update_custom_command: { success: true, message: "" },
      get_image_blob: "AAAA",
    };
    await start();
    await showRows([row(shellCommand("x"))]);
    await key("e", { metaKey: true });
    expect(calls("get_custom_command_by_id")).toEqual([{ id: "c1" }]);
    expect(h.store.get()).toMatchObject({ view: "custom_commands/new", returnHint: "Update Command" });
    expect(document.querySelector("img.cc-icon-preview")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    await key("Enter", {}, byId("cc-name"));
    expect(calls("update_custom_command")).toEqual([{ customCommandForm: { ...stored, icon: "/data/commands/c1/icon.png" } }]);
    expect(h.store.get().notice?.text).toBe("A command with a rather...  updated");
  });

  it("keeps the editor open on a failed save and shows the reply's message or the fallback", async () => {
    expect([updatedNotice(""), updatedNotice("x".repeat(23))]).toEqual(["Command updated", "x".repeat(23) + " updated"]);
    const cases: [unknown, string][] = [
      [{ success: false, message: "A command needs a name" }, "A command needs a name"],
      [{ success: false }, "Failed to create command"],
      [() => ({ ok: false, error: "refused" }), "refused"],
    ];
    for (const [reply, notice] of cases) {
      h.answers = { create_custom_command: reply };
      await start();
      await showRows([row({ kind: "Command", origin: "vantrel", name: "Create Command" })]);
      await key("Enter");
      await key("Enter", {}, byId("cc-name"));
      expect(h.store.get()).toMatchObject({ view: "custom_commands/new", notice: { kind: "error", text: notice } });
    }
  });
});

describe("the list of custom commands", () => {
  const listed = (name: string, id = name.toLowerCase()) => ({ id, name, description: name + " it", full_icon_path: null });
  const shownNames = () => [...document.querySelectorAll(".cc-list .row-name")].map((n) => n.textContent);
  const selectedName = () => document.querySelector(".cc-list .selected .row-name")?.textContent;

  async function openList(commands: JsonObject[]) {
    h.answers = { ...h.answers, all_custom_commands: { success: true, commands, count: commands.length } };
    await start();
    await showRows([row({ kind: "Command", origin: "vantrel", name: "All Custom Commands" })]);
    await key("Enter");
    await keyUp("Enter");
  }

  it("lists the commands, filters them fuzzily and wraps the selection", async () => {
    await openList([listed("Deploy"), listed("Backup"), listed("Greet")]);
    expect(h.store.get()).toMatchObject({
      view: "allcustomcommands",
      placeholder: "Search Custom Commands",
      returnHint: "Edit Command",
      tabHint: "Next Command",
    });
    expect(field().placeholder).toBe("Search Custom Commands");
    expect(shownNames()).toEqual(["Deploy", "Backup", "Greet"]);
    const steps: [string, string][] = [
      ["ArrowUp", "Greet"],
      ["ArrowDown", "Deploy"],
      ["ArrowDown", "Backup"],
    ];
    for (const [k, name] of steps) {
      await key(k);
      expect(selectedName(), k).toBe(name);
    }
    await typeInto(field(), "BACK");
    expect(shownNames()).toEqual(["Backup"]);
    expect(commandsSent()).not.toContain("vantrel_search");
    await typeInto(field(), "");
    expect(shownNames()).toEqual(["Deploy", "Backup", "Greet"]);
    await key("Escape");
    expect(h.store.get().view).toBe("search-results");
  });

  it("says when there is nothing to show", async () => {
    await openList([]);
    expect(document.querySelector(".cc-list-empty")?.textContent).toBe("No Custom Commands found ...");
  });

  it("edits the selected command with Enter or Cmd+E", async () => {
    await openList([listed("Deploy"), listed("Backup")]);
    await key("ArrowDown");
    await key("Enter");
    await key("e", { metaKey: true });
    expect(calls("get_custom_command_by_id")).toEqual([{ id: "backup" }, { id: "backup" }]);
  });

  it("deletes after a confirmation and says so; declining sends nothing", async () => {
    h.answers = { delete_custom_command: { success: true } };
    await openList([listed("Deploy"), listed("", "nameless")]);
    await key("Backspace", { ctrlKey: true });
    expect(document.querySelector(".confirm-title")?.textContent).toBe("Delete Deploy Command?");
    expect(document.querySelector(".confirm-text")?.textContent).toBe("This action cannot be undone.");
    await click(document.querySelector(".confirm-cancel"));
    expect(calls("delete_custom_command")).toEqual([]);
    expect(document.activeElement).toBe(field());

    await key("ArrowDown");
    await key("Backspace", { ctrlKey: true });
    expect(document.querySelector(".confirm-title")?.textContent).toBe("Delete this Command?");
    await click(document.querySelector(".confirm-accept"));
    expect(calls("delete_custom_command")).toEqual([{ id: "nameless" }]);
    expect(calls("all_custom_commands")).toHaveLength(2);
    expect(h.store.get().notice?.text).toBe("Deleted  Command");
  });

  it("Ctrl+Backspace on a command result removes its row once deleted", async () => {
    h.answers = { delete_custom_command: { success: true } };
    await start();
    await showRows([row(shellCommand("echo hi")), row({ kind: "Application", name: "Safari" })]);
    await key("Backspace", { ctrlKey: true });
    await key("Enter");
    expect(calls("delete_custom_command")).toEqual([{ id: "c1" }]);
    expect(h.store.get().rows.map((r) => r.item?.name)).toEqual(["Safari"]);
    expect(h.store.get().notice?.text).toBe("Deleted Greet Command");
  });
});
