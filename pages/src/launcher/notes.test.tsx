import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Editor } from "@tiptap/core";
import type { RecordedCall } from "@vantrel/shell/recording_bridge";
import { calls, click, h, key, settle, start, typeInto, useLauncherHarness } from "./launcher_harness";
import { AUTOSAVE_MS, countWords, SCRATCH_KEY, titleLine, withNoteExtension, type NotesState } from "./notes";
import { markdownToHtml, plainMarkdown, slashMatches } from "./notes_editor";
import { NOTES_VIEW, SEARCH_VIEW } from "./store";

useLauncherHarness();

// jsdom lays nothing out; the editor still asks where the caret stands.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects = noRects;
Range.prototype.getBoundingClientRect = () => new DOMRect();
document.elementFromPoint = () => null;

const VAULT = "/home/me/notes";
const FILE_SETTINGS = { vault: VAULT, currentFile: `${VAULT}/a.md`, ephemeralNoteActive: false, markdownNotesEnabled: true };
const SCRATCH_SETTINGS = { vault: VAULT, currentFile: "", ephemeralNoteActive: true, markdownNotesEnabled: true };

const opened = (fileContent: string, extra: object = {}) => ({ success: true, path: "", fileContent, ...extra });

// Mounts the launcher with `settings`, fake interval timers, and opens the notes view.
async function openNotes(settings: object, answers: Record<string, unknown> = {}, scratch = ""): Promise<void> {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
  localStorage.clear();
  localStorage.setItem(SCRATCH_KEY, scratch);
  h.answers = { open_note: opened(""), create_note: { success: true }, create_ephemeral_note: { success: true }, ...answers };
  await start(settings as Record<string, unknown>);
  await act(async () => h.store.update({ view: NOTES_VIEW }));
  await settle();
  h.bridge.calls.length = 0;
}

const notes = () => h.search.notes;
const editor = () => (document.querySelector(".notes-rich .ProseMirror") as HTMLElement & { editor: Editor }).editor;
const plain = () => document.querySelector(".notes-plain") as HTMLTextAreaElement;
const title = () => document.querySelector(".notes-title")!.textContent;
const saved = () => calls("create_note");

async function typeRich(content: string): Promise<void> {
  await act(async () => {
    editor().chain().focus("end").insertContent(content).run();
  });
  await settle();
}

async function typePlain(value: string): Promise<void> {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(plain(), value);
    plain().dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: value }));
  });
  await settle();
}

async function tick(ms: number): Promise<void> {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

// Answers the shell's save dialog with `path` (null: cancelled).
const saveDialog = (path: string | null) => ({ "plugin:dialog|save": path });

describe("autosave", () => {
  it("writes the open file every 750 ms only while dirty and the switcher is closed", async () => {
    await openNotes(FILE_SETTINGS, { open_note: opened("hello"), load_notes_vault: { success: true, file_list: [] } });
    expect(editor().getText()).toBe("hello");
    await tick(AUTOSAVE_MS * 2);
    expect(saved()).toEqual([]);

    await typeRich(" world");
    await tick(AUTOSAVE_MS - 1);
    expect(saved()).toEqual([]);
    await tick(1);
    expect(saved()).toEqual([{ newNotePath: `${VAULT}/a.md`, fileContent: "hello world" }]);
    await tick(AUTOSAVE_MS * 3);
    expect(saved()).toHaveLength(1);

    await typeRich("!");
    // The editor takes the focus a frame after an edit; that is long past
    // when a person opens the switcher.
    await tick(50);
    await key("o", { ctrlKey: true });
    expect(notes().get().switcherOpen).toBe(true);
    await tick(AUTOSAVE_MS * 3);
    expect(saved()).toHaveLength(1);
    expect(document.activeElement).toBe(document.querySelector(".notes-switcher-field"));
    await key("Escape");
    expect(notes().get().switcherOpen).toBe(false);
    expect(document.activeElement).toBe(editor().view.dom);
    await tick(AUTOSAVE_MS);
    expect(saved()).toHaveLength(2);
  });

  it("keeps the scratch note in local storage, and stops when the view is left", async () => {
    await openNotes(SCRATCH_SETTINGS, {}, "old");
    await typeRich(" more");
    await tick(AUTOSAVE_MS);
    expect(localStorage.getItem(SCRATCH_KEY)).toBe("old more");
    await typeRich("!");
    await act(async () => h.store.update({ view: "search-results" }));
    expect(localStorage.getItem(SCRATCH_KEY)).toBe("old more!");
    localStorage.setItem(SCRATCH_KEY, "elsewhere");
    await tick(AUTOSAVE_MS * 2);
    expect([localStorage.getItem(SCRATCH_KEY), saved()]).toEqual(["elsewhere", []]);
  });

  it("gives the Markdown back as typed: wiki links and underscores unescaped", async () => {
    await openNotes(FILE_SETTINGS, { open_note: opened("# Plan\n\nsee [[Other note]] and snake_case\n\n- [ ] todo") });
    await typeRich("!");
    await tick(AUTOSAVE_MS);
    const written = saved()[0].fileContent as string;
    expect(written).toContain("[[Other note]]");
    expect(written).toContain("snake_case");
    expect(written).toContain("# Plan");
    expect(written).toContain("- [ ] todo");
    expect(plainMarkdown("a\\_b \\[\\[x\\]\\] \\*")).toBe("a_b [[x]] \\*");
  });
});

describe("saving under a chosen path", () => {
  it.each([
    ["plain text, no extension", false, "/home/me/x/todo", "/home/me/x/todo.txt"],
    ["Markdown, no extension", true, "/home/me/x/todo", "/home/me/x/todo.md"],
    ["plain text keeps .md", false, "/home/me/x/todo.md", "/home/me/x/todo.md"],
    ["Markdown keeps .txt", true, "/home/me/x/todo.txt", "/home/me/x/todo.txt"],
  ])("%s", async (_, markdown, chosen, written) => {
    await openNotes({ ...SCRATCH_SETTINGS, markdownNotesEnabled: markdown }, saveDialog(chosen));
    if (markdown) await typeRich("body");
    else await typePlain("body");
    await key("s", { ctrlKey: true });
    expect(calls("plugin:dialog|save")).toEqual([
      { title: "Save note", defaultPath: `${VAULT}/`, canCreateDirectories: true, filters: [{ name: "Notes Filter", extensions: [] }] },
    ]);
    expect(saved()).toEqual([{ newNotePath: written, fileContent: "body" }]);
    expect(notes().get()).toMatchObject({ currentFile: written, ephemeral: false, dirty: false });
    expect(title()).toBe(written.slice(written.lastIndexOf("/") + 1).replace(/\.md$/, ""));
  });

  it("writes nothing when the dialog is cancelled, and shows a refused write", async () => {
    await openNotes(SCRATCH_SETTINGS, saveDialog(null));
    await typeRich("body");
    await key("s", { metaKey: true });
    expect(saved()).toEqual([]);
    h.answers["plugin:dialog|save"] = "/tmp/x.md";
    h.answers.create_note = { success: false, message: "Failed to save file" };
    await key("s", { ctrlKey: true });
    expect(notes().get().ephemeral).toBe(true);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Failed to save file" });
  });
});

describe("a new scratch note", () => {
  it("asks nothing for an empty scratch note", async () => {
    await openNotes(SCRATCH_SETTINGS);
    await key("n", { ctrlKey: true });
    expect(calls("plugin:dialog|ask")).toEqual([]);
    expect(calls("create_ephemeral_note")).toHaveLength(1);
  });

  it("asks before discarding text, and discards only when told", async () => {
    await openNotes(SCRATCH_SETTINGS, { "plugin:dialog|ask": false }, "keep me");
    await key("n", { ctrlKey: true });
    expect(calls("plugin:dialog|ask")).toEqual([
      {
        title: "Discard unsaved note?",
        message: "You have unsaved content in your current note. Creating a new note will discard this content.",
        kind: "warning",
        okLabel: "Discard",
        cancelLabel: "Cancel",
      },
    ]);
    expect([editor().getText(), calls("create_ephemeral_note")]).toEqual(["keep me", []]);

    h.answers["plugin:dialog|ask"] = true;
    await key("n", { ctrlKey: true });
    expect([editor().getText(), localStorage.getItem(SCRATCH_KEY), calls("create_ephemeral_note")]).toEqual(["", "", [{}]]);
  });

  it("in the rich-text editor waits for the back end's word; a file is saved first", async () => {
    await openNotes(FILE_SETTINGS, { open_note: opened("file text"), create_ephemeral_note: { success: false, message: "no" } });
    await typeRich("+");
    await key("n", { ctrlKey: true });
    expect(calls("plugin:dialog|ask")).toEqual([]);
    expect(saved()).toEqual([{ newNotePath: `${VAULT}/a.md`, fileContent: "file text+" }]);
    expect([editor().getText(), notes().get().ephemeral]).toEqual(["file text+", false]);
  });
});

describe("the file switcher", () => {
  const entries = (count: number) =>
    Array.from({ length: count }, (_, i) => ({ name: `note-${i}.md`, title: `note-${i}`, path: `${VAULT}/note-${i}.md` }));
  const shown = () => Array.from(document.querySelectorAll(".notes-switcher-label")).map((e) => e.textContent);
  const switcherField = () => document.querySelector(".notes-switcher-field") as HTMLInputElement;

  it("offers at most the vault's first 600 notes", async () => {
    // The last hundred carry a word of their own.
    const late = entries(700).map((e, i) => (i < 600 ? e : { name: `xyzzy-${i}.md`, title: `xyzzy-${i}`, path: `${VAULT}/xyzzy-${i}.md` }));
    await openNotes(SCRATCH_SETTINGS, { load_notes_vault: { success: true, file_list: late } });
    await key("o", { ctrlKey: true });
    expect(notes().get().entries).toHaveLength(600);
    await typeInto(switcherField(), "note-599");
    expect(shown()[0]).toBe("note-599");
    await typeInto(switcherField(), "xyzzy");
    expect(shown()).toEqual([]);
    expect(document.querySelector(".notes-switcher-none")!.textContent).toBe("No results ... Press ⇧ + Enter to create a new file");
  });

  it("shows a failed listing in an alert", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await openNotes(SCRATCH_SETTINGS, { load_notes_vault: { success: false, message: "Could not read directory entry: /x" } });
    await key("o", { ctrlKey: true });
    expect(alert).toHaveBeenCalledWith("Could not read directory entry: /x");
    expect(notes().get().switcherOpen).toBe(false);
  });

  it("moves with wrapping, opens by id or path, and switches the editor by the file's kind", async () => {
    const list = [
      { name: "b.txt", title: "b", path: `${VAULT}/b.txt` },
      { name: "Groceries", title: "Groceries", id: "x-coredata://store/ICNote/p7" },
      { name: "c.md", title: "c", path: `${VAULT}/c.md` },
    ];
    await openNotes(SCRATCH_SETTINGS, {
      load_notes_vault: { success: true, file_list: list },
      open_note: (call: RecordedCall) => ({ ok: true, value: opened(`text of ${call.args.notePath}`) }),
    });
    await key("o", { ctrlKey: true });
    await typeInto(switcherField(), "b");
    await key("ArrowUp");
    expect(notes().get().selected).toBe(shown().length - 1);
    await key("ArrowDown");
    expect(notes().get().selected).toBe(0);
    await key("Enter");
    expect(calls("open_note")).toEqual([{ notePath: `${VAULT}/b.txt` }]);
    expect([notes().get().markdown, plain().value, title()]).toEqual([false, `text of ${VAULT}/b.txt`, "b.txt"]);
    expect(document.activeElement).toBe(plain());
    expect(document.querySelector(".notes-words")!.textContent).toBe("3 words");

    await key("o", { ctrlKey: true });
    await typeInto(switcherField(), "groceries");
    await click(document.querySelector(".notes-switcher-entry"));
    expect(calls("open_note").at(-1)).toEqual({ notePath: "x-coredata://store/ICNote/p7" });
    expect([notes().get().markdown, editor().getText()]).toEqual([true, "text of x-coredata://store/ICNote/p7"]);

    // With an empty field the notes opened here are listed, newest first.
    await key("o", { ctrlKey: true });
    expect(shown()).toEqual(["Groceries", "b"]);
  });

  it.each([
    ["Markdown adds .md", true, "ideas", `${VAULT}/ideas.md`],
    ["plain text takes the name as typed", false, "ideas", `${VAULT}/ideas`],
    ["a path separator is refused", true, "../escape", null],
    ["a nested path is refused", true, "sub/inner", null],
    ["a parent component is refused", false, "..", null],
  ])("Shift+Enter: %s", async (_, markdown, query, created) => {
    await openNotes({ ...SCRATCH_SETTINGS, markdownNotesEnabled: markdown }, { load_notes_vault: { success: true, file_list: [] } });
    await key("o", { ctrlKey: true });
    await typeInto(switcherField(), query);
    await key("Enter", { shiftKey: true });
    if (created === null) {
      expect([saved(), calls("open_note")]).toEqual([[], []]);
      return;
    }
    expect(saved()).toEqual([{ newNotePath: created, fileContent: "" }]);
    expect(calls("open_note")).toEqual([{ notePath: created }]);
    expect(notes().get()).toMatchObject({ currentFile: created, ephemeral: false, switcherOpen: false });
  });

  it("a failed open starts a new scratch note", async () => {
    await openNotes(FILE_SETTINGS, {
      open_note: opened("x"),
      load_notes_vault: { success: true, file_list: entries(1) },
    });
    h.answers.open_note = { success: false, message: "Failed to read file" };
    await key("o", { ctrlKey: true });
    await typeInto(switcherField(), "note-0");
    await key("Enter");
    expect(calls("create_ephemeral_note")).toHaveLength(1);
    expect(notes().get()).toMatchObject({ currentFile: null, ephemeral: true });
  });
});

describe("the slash menu", () => {
  it.each([
    ["", 13],
    ["h3", ["Heading 3"]],
    ["LIST", ["Bullet List", "Numbered List", "Checklist"]],
    ["todo", ["Checklist"]],
    ["head", ["Heading 1", "Heading 2", "Heading 3", "Heading 4", "Heading 5", "Heading 6"]],
    ["separator", ["Divider"]],
    ["tab", ["Table"]],
    ["zzz", []],
  ])("filters %j by label and alias", (filter, expected) => {
    const labels = slashMatches(filter).map((c) => c.label);
    if (typeof expected === "number") expect(labels).toHaveLength(expected);
    else expect(labels).toEqual(expected);
  });

  it("opens on '/', runs the chosen command in place of its text, and Escape closes it, then leads back to the search", async () => {
    await openNotes(SCRATCH_SETTINGS);
    await typeRich("/li");
    const menu = () => Array.from(document.querySelectorAll(".notes-slash-label")).map((e) => e.textContent);
    // "li" is in two labels and in the aliases "list" and "line".
    expect(menu()).toEqual(["Bullet List", "Numbered List", "Checklist", "Divider"]);
    await key("ArrowDown", {}, editor().view.dom);
    await key("ArrowDown", {}, editor().view.dom);
    await key("Enter", {}, editor().view.dom);
    expect(menu()).toEqual([]);
    expect(editor().getHTML()).toContain('data-type="taskList"');
    expect(editor().getText().trim()).toBe("");

    await typeRich("a /quo");
    expect(menu()).toEqual(["Blockquote"]);
    await key("Escape", {}, editor().view.dom);
    expect(menu()).toEqual([]);
    expect(calls("action")).toEqual([]);
    await key("Escape", {}, editor().view.dom);
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(calls("action")).not.toContainEqual({ act: "close" });
  });
});

describe("the rest of the view", () => {
  it.each([
    ["", 0],
    [" \n\t ", 0],
    ["one", 1],
    ["  two  words\n", 2],
    ["a\nb\tc d", 4],
  ])("counts the words of %j", (value, words) => {
    expect(countWords(value)).toBe(words);
  });

  it("counts words and characters of what is typed, and keeps the text across editors", async () => {
    await openNotes({ ...SCRATCH_SETTINGS, markdownNotesEnabled: false });
    await typePlain("two  words");
    const counters = () => [document.querySelector(".notes-words")!.textContent, document.querySelector(".notes-characters")!.textContent];
    expect(counters()).toEqual(["2 words", "10 characters"]);
    await typePlain("two words");
    await click(document.querySelector(".notes-editor-switch"));
    expect([editor().getText(), counters()]).toEqual(["two words", ["2 words", "9 characters"]]);
    await click(document.querySelector(".notes-editor-switch"));
    expect(plain().value).toBe("two words");
  });

  it("renders a Markdown note's scripts, handlers and javascript links inert", async () => {
    const hostile = [
      "# Note",
      "<script>window.hacked = true</script>",
      '<img src="x" onerror="window.hacked = true">',
      '<a href="javascript:window.hacked=true">click</a> and [md link](javascript:alert(1))',
      '<p onclick="window.hacked = true">para</p>',
    ].join("\n\n");
    const html = markdownToHtml(hostile);
    expect(html).not.toMatch(/<script|onerror|onclick|javascript:/i);
    await openNotes(FILE_SETTINGS, { open_note: opened(hostile) });
    const dom = editor().view.dom;
    expect(dom.querySelector("script, [onerror], [onclick]")).toBeNull();
    expect(Array.from(dom.querySelectorAll("a")).map((a) => a.getAttribute("href") ?? "")).not.toContain(
      expect.stringContaining("javascript"),
    );
    expect((window as { hacked?: boolean }).hacked).toBeUndefined();
  });

  it("swallows Tab, and Option+click on a link hides the launcher", async () => {
    await openNotes(FILE_SETTINGS, { open_note: opened("see [site](https://example.com)") });
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    await act(async () => {
      editor().view.dom.dispatchEvent(tab);
    });
    expect(tab.defaultPrevented).toBe(true);
    const link = editor().view.dom.querySelector("a")!;
    await click(link);
    expect(calls("action")).toEqual([]);
    await act(async () => {
      link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, altKey: true }));
    });
    expect(calls("action")).toEqual([{ act: "close" }]);
  });

  it("opens again on the note last opened, in the editor of its kind", async () => {
    await openNotes(SCRATCH_SETTINGS, {
      load_notes_vault: { success: true, file_list: [{ name: "b.txt", title: "b", path: `${VAULT}/b.txt` }] },
      open_note: opened("plain words"),
    });
    await key("o", { ctrlKey: true });
    await typeInto(document.querySelector(".notes-switcher-field") as HTMLInputElement, "b");
    await key("Enter");
    await act(async () => h.store.update({ view: "search-results" }));
    h.answers.open_note = opened("plain words, later");
    await act(async () => h.store.update({ view: NOTES_VIEW }));
    await settle();
    expect(calls("open_note").at(-1)).toEqual({ notePath: `${VAULT}/b.txt` });
    expect([notes().get().markdown, plain().value]).toEqual([false, "plain words, later"]);
  });

  it("reads the open note again when the page shows, and starts a scratch note when it is gone", async () => {
    await openNotes(FILE_SETTINGS, { open_note: opened("first") });
    h.answers.open_note = opened("changed on disk");
    await act(async () => h.bridge.deliver("main_panel_did_become_key", {}));
    await settle();
    expect(editor().getText()).toBe("changed on disk");

    await typeRich("!");
    h.answers.open_note = { success: false, message: "Failed to read file" };
    await act(async () => h.bridge.deliver("main_panel_did_become_key", {}));
    await settle();
    expect(saved()).toEqual([{ newNotePath: `${VAULT}/a.md`, fileContent: "changed on disk!" }]);
    expect(notes().get()).toMatchObject({ ephemeral: true, currentFile: null });
  });

  it.each<[string, Partial<NotesState>, string, string]>([
    ["scratch", { ephemeral: true, currentFile: null }, "New note • Super+S to save", "New note • Click to search notes"],
    ["no file", { ephemeral: false, currentFile: null }, "Untitled", "Untitled"],
    ["file", { ephemeral: false, currentFile: "/home/me/n/plan.md" }, "plan", "home ▸ me ▸ n ▸ plan.md"],
    ["apple note", { ephemeral: false, currentFile: "x-coredata://a/p1", title: "Groceries" }, "Groceries", "Groceries"],
  ])("titles a %s", (_, state, line, hovered) => {
    const s = { title: "", ...state } as NotesState;
    expect([titleLine(s, false), titleLine(s, true).trim()]).toEqual([line, hovered]);
  });

  it("names saved notes by the editor", () => {
    expect([withNoteExtension("a", true), withNoteExtension("a", false), withNoteExtension("a.md", false)]).toEqual([
      "a.md",
      "a.txt",
      "a.md",
    ]);
  });
});
