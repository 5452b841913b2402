// The notes view ("vantrel-notes"): one note at a time, a file of the notes
// folder (the vault), an Apple Note or the scratch note kept in local
// storage. It saves the open note by itself every 750 ms while it is dirty,
// saves to a chosen path (Command+S), starts a new scratch note (Command+N)
// and switches between the vault's notes (Command+O).
import type { Editor } from "@tiptap/core";
import Fuse from "fuse.js";
import { action, createEphemeralNote, createNote, loadNotesVault, openNote, type JsonObject } from "../contract/commands";
import { chooseSavePath, confirmWarning } from "../page/dialogs";
import { failureText, isErrorReply, reportFailures } from "../page/page";
import { editorMarkdown, editorText, runSlashCommand, setEditorMarkdown, slashAtCaret, type SlashCommand } from "./notes_editor";
import { text } from "./rows";
import { NOTES_VIEW, type LauncherStore } from "./store";

export const AUTOSAVE_MS = 750;
// The file switcher offers at most this many of the vault's notes.
export const SWITCHER_LIMIT = 600;
export const SCRATCH_KEY = "note";
const APPLE_NOTE_PREFIX = "x-coredata://";
const ENTRY_LABEL_LIMIT = 60;

// One note of the vault as `load_notes_vault` lists it.
export interface NoteEntry {
  name?: string;
  title?: string;
  noteName?: string;
  path?: string;
  id?: string;
}

export interface NotesState {
  vault: string;
  // The open file's path or Apple Note id; null for no file.
  currentFile: string | null;
  // The title the open note came with ("" takes it from the path).
  title: string;
  ephemeral: boolean;
  markdown: boolean;
  // The plain text area's text (and what the rich-text editor loads).
  text: string;
  // The text the counters count.
  counted: string;
  dirty: boolean;
  switcherOpen: boolean;
  entries: NoteEntry[];
  recent: NoteEntry[];
  query: string;
  selected: number;
  // The slash menu: the text after "/", where the "/" stands, the selected
  // command; null while closed.
  slash: { filter: string; from: number; selected: number } | null;
}

export const isAppleNote = (id: string | null) => id !== null && id.startsWith(APPLE_NOTE_PREFIX);
const isMarkdownPath = (path: string) => path.endsWith("md");

// Words are runs of non-blank characters.
export function countWords(value: string): number {
  const trimmed = value.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

// The path with "/" shown as " ▸ ", from the third character on.
export const pathTrail = (path: string) => path.replaceAll("/", " ▸ ").slice(2);

// The saved note's path: ".md" or ".txt" by the editor unless it has one.
export function withNoteExtension(path: string, markdown: boolean): string {
  return path.endsWith(".md") || path.endsWith(".txt") ? path : path + (markdown ? ".md" : ".txt");
}

// A name typed in the switcher names a file directly in the vault: no path
// separator and no "." or ".." component.
export const isPlainFileName = (name: string) => !name.includes("/") && !name.includes("\\") && name !== "." && name !== "..";

export const entryLabel = (entry: NoteEntry) => (text(entry.title) || text(entry.noteName) || text(entry.name)).slice(0, ENTRY_LABEL_LIMIT);
export const entryTarget = (entry: NoteEntry) => text(entry.id) || text(entry.path);

export function entryIcon(entry: NoteEntry): "apple" | "markdown" | "text" {
  if (text(entry.id)) return "apple";
  return isMarkdownPath(text(entry.path)) ? "markdown" : "text";
}

const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

// The title line, with the pointer on it or not.
export function titleLine(s: NotesState, hovered: boolean): string {
  if (s.ephemeral) return hovered ? "New note • Click to search notes" : "New note • Super+S to save";
  if (s.currentFile === null) return "Untitled";
  if (isAppleNote(s.currentFile)) return s.title;
  if (hovered) return pathTrail(s.currentFile);
  return s.title || baseName(s.currentFile).replace(/\.md$/, "");
}

// A refused call as the common failure reply.
const settled = <T>(call: Promise<T>) => call.catch((failure: unknown) => ({ success: false as const, message: failureText(failure) }));

const readScratch = () => localStorage.getItem(SCRATCH_KEY) ?? "";

export class Notes {
  private state: NotesState = {
    vault: "",
    currentFile: null,
    title: "",
    ephemeral: true,
    markdown: true,
    text: "",
    counted: "",
    dirty: false,
    switcherOpen: false,
    entries: [],
    recent: [],
    query: "",
    selected: 0,
    slash: null,
  };
  private readonly watchers = new Set<() => void>();
  private editor: Editor | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private shown = false;
  private fuse: Fuse<NoteEntry> | null = null;
  // Where the "/" stands whose menu Escape closed: it stays closed there.
  private slashDismissed: number | null = null;
  private readonly unsubscribe: () => void;

  constructor(readonly store: LauncherStore) {
    this.unsubscribe = store.subscribe(() => {
      const inView = store.get().view === NOTES_VIEW;
      if (inView && !this.shown) this.show();
      else if (!inView && this.shown) this.leave();
    });
  }

  readonly get = (): NotesState => this.state;

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  private update(change: Partial<NotesState>): void {
    this.state = { ...this.state, ...change };
    for (const watcher of [...this.watchers]) watcher();
    // The page's copy of the settings follows what the back end records, so
    // the view opens on the same note next time.
    if ("currentFile" in change || "ephemeral" in change) {
      this.store.updateSettings({ currentFile: this.state.currentFile ?? "", ephemeralNoteActive: this.state.ephemeral });
    }
  }

  dispose(): void {
    this.unsubscribe();
    this.stopAutosave();
  }

  private get isScratch(): boolean {
    return this.state.ephemeral || this.state.currentFile === null;
  }

  // --- the editors -----------------------------------------------------

  // The rich-text editor is mounted (or gone, for null); it takes the text.
  attachEditor(editor: Editor | null): void {
    this.editor = editor;
    if (editor) {
      setEditorMarkdown(editor, this.state.text);
      this.update({ counted: editorText(editor) });
    }
  }

  focusEditor(): void {
    this.editor?.view.focus();
  }

  // An edit or a caret move in the rich-text editor.
  editorChanged(edited: boolean): void {
    const editor = this.editor;
    if (!editor) return;
    this.update({ counted: editorText(editor), ...(edited ? { dirty: true } : {}) });
    this.setSlash(slashAtCaret(editor));
  }

  private setSlash(slash: { filter: string; from: number } | null): void {
    const was = this.state.slash;
    if (!slash || slash.from === this.slashDismissed) {
      if (!slash) this.slashDismissed = null;
      if (was) this.update({ slash: null });
      return;
    }
    if (was && was.from === slash.from && was.filter === slash.filter) return;
    this.update({ slash: { ...slash, selected: 0 } });
  }

  closeSlash(): void {
    this.slashDismissed = this.state.slash?.from ?? null;
    this.update({ slash: null });
  }

  moveSlash(step: number, count: number): void {
    const slash = this.state.slash;
    if (!slash || count === 0) return;
    this.update({ slash: { ...slash, selected: (slash.selected + step + count) % count } });
  }

  runSlash(command: SlashCommand): void {
    const slash = this.state.slash;
    if (!slash || !this.editor) return;
    this.update({ slash: null });
    runSlashCommand(this.editor, command, slash.from);
  }

  // The plain text area changed.
  typed(value: string): void {
    this.update({ text: value, counted: value, dirty: true });
  }

  // The note's text: Markdown from the rich-text editor, or the plain text.
  noteText(): string {
    return this.state.markdown && this.editor ? editorMarkdown(this.editor) : this.state.text;
  }

  // Puts `content` into the editor shown, as a clean note.
  private take(content: string, change: Partial<NotesState> = {}): void {
    this.update({ ...change, text: content, counted: content, dirty: false, slash: null });
    if (this.state.markdown && this.editor) {
      setEditorMarkdown(this.editor, content);
      this.update({ counted: editorText(this.editor) });
    }
  }

  // Switches between the rich-text editor and the plain text area, keeping the text.
  toggleEditor(): void {
    const content = this.noteText();
    this.update({ markdown: !this.state.markdown, text: content, counted: content, slash: null });
    this.store.updateSettings({ markdownNotesEnabled: this.state.markdown });
  }

  // --- showing and hiding ----------------------------------------------

  private show(): void {
    this.shown = true;
    const settings = this.store.get().settings ?? {};
    const currentFile = text(settings.currentFile) || null;
    const ephemeral = settings.ephemeralNoteActive === true || currentFile === null;
    // A file opens in the editor of its kind, as from the switcher.
    const markdown = ephemeral ? settings.markdownNotesEnabled !== false : isAppleNote(currentFile) || isMarkdownPath(currentFile!);
    this.update({
      vault: text(settings.vault),
      currentFile,
      ephemeral,
      markdown,
      switcherOpen: false,
      slash: null,
    });
    if (ephemeral) this.take(readScratch());
    else void this.reread();
    this.startAutosave();
  }

  // Leaving the view keeps every edit, the scratch note's too.
  private leave(): void {
    this.pageHidden();
    if (this.state.dirty) this.save();
    this.shown = false;
    this.stopAutosave();
  }

  private startAutosave(): void {
    this.stopAutosave();
    this.timer = setInterval(() => {
      if (!this.state.switcherOpen && this.state.dirty) this.save();
    }, AUTOSAVE_MS);
  }

  private stopAutosave(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  // The page was hidden: an open file is saved, the switcher closes.
  pageHidden(): void {
    if (!this.shown) return;
    if (!this.isScratch) this.save();
    this.update({ switcherOpen: false, slash: null });
  }

  // The page shows again: the open note is read afresh.
  pageShown(): void {
    if (this.shown && !this.isScratch) void this.reread();
  }

  // Writes the note: to local storage for the scratch note, else to its file
  // (a failed write is left for the next save).
  save(): void {
    const content = this.noteText();
    if (this.isScratch) localStorage.setItem(SCRATCH_KEY, content);
    else createNote({ newNotePath: this.state.currentFile!, fileContent: content }).catch(() => {});
    this.update({ dirty: false });
  }

  private async reread(): Promise<void> {
    const path = this.state.currentFile!;
    const reply = await settled(openNote({ notePath: path }));
    if (this.state.currentFile !== path) return;
    if (isErrorReply(reply)) {
      if (this.state.dirty) this.save();
      await this.startScratch();
      return;
    }
    const title = text((reply as JsonObject).title);
    if (reply.fileContent !== this.noteText()) this.take(reply.fileContent, { title });
    else this.update({ title });
  }

  // --- new notes and saving --------------------------------------------

  // A new empty scratch note (the rich-text editor waits for the back end's word).
  private async startScratch(): Promise<void> {
    const fresh = () => {
      localStorage.setItem(SCRATCH_KEY, "");
      this.take("", { currentFile: null, title: "", ephemeral: true });
    };
    if (!this.state.markdown) fresh();
    const reply = await createEphemeralNote().catch(() => null);
    if (this.state.markdown && reply && !isErrorReply(reply)) fresh();
  }

  // Command+N: a scratch note holding text asks before it is discarded.
  async newNote(): Promise<void> {
    if (this.isScratch && this.noteText().trim() !== "") {
      const discard = await confirmWarning(
        "Discard unsaved note?",
        "You have unsaved content in your current note. Creating a new note will discard this content.",
        { ok: "Discard", cancel: "Cancel" },
      );
      if (!discard) return;
    } else if (this.state.dirty) {
      this.save();
    }
    await this.startScratch();
  }

  // Command+S: saves the note under a path the user chooses; it becomes the open note.
  async saveAs(): Promise<void> {
    const chosen = await chooseSavePath({
      title: "Save note",
      folder: this.state.vault,
      filters: [{ name: "Notes Filter", extensions: [] }],
    });
    if (chosen === null) return;
    const path = withNoteExtension(chosen, this.state.markdown);
    const content = this.noteText();
    const reply = await settled(createNote({ newNotePath: path, fileContent: content }));
    if (isErrorReply(reply)) {
      this.store.update({ notice: { kind: "error", text: reply.message } });
      return;
    }
    if (this.isScratch) localStorage.setItem(SCRATCH_KEY, "");
    this.update({ currentFile: path, title: "", ephemeral: false, dirty: false });
  }

  // --- the file switcher -----------------------------------------------

  // Command+O or a click on the title: lists the vault and opens the switcher.
  async openSwitcher(): Promise<void> {
    const reply = await settled(loadNotesVault());
    if (isErrorReply(reply)) {
      window.alert(reply.message);
      return;
    }
    const entries = (reply.file_list as NoteEntry[]).slice(0, SWITCHER_LIMIT);
    this.fuse = new Fuse(entries, {
      keys: [
        { name: "name", weight: 0.5 },
        { name: "title", weight: 1 },
        { name: "noteName", weight: 1 },
        { name: "path", weight: 0.7 },
      ],
      isCaseSensitive: false,
      findAllMatches: true,
      threshold: 0.3,
      distance: 3,
      minMatchCharLength: 1,
      ignoreLocation: true,
    });
    this.update({ entries, switcherOpen: true, query: "", selected: 0, slash: null });
  }

  closeSwitcher(): void {
    this.update({ switcherOpen: false });
  }

  // The switcher's list: the matches of the query, or the recent notes.
  shownEntries(): NoteEntry[] {
    const { query, recent } = this.state;
    if (query === "" || !this.fuse) return recent;
    return this.fuse.search(query).map((r) => r.item);
  }

  setQuery(query: string): void {
    this.update({ query, selected: 0 });
  }

  moveSelection(step: number): void {
    const count = this.shownEntries().length;
    if (count === 0) return;
    this.update({ selected: (this.state.selected + step + count) % count });
  }

  async openSelected(index = this.state.selected): Promise<void> {
    const entry = this.shownEntries()[index];
    if (entry) await this.openEntry(entry);
  }

  // Shift+Enter: creates "<vault>/<query>" (with ".md" for Markdown) and opens it.
  async createFromQuery(): Promise<void> {
    const name = this.state.query;
    if (name === "" || !isPlainFileName(name)) return;
    const path = `${this.state.vault.replace(/\/+$/, "")}/${this.state.markdown ? withNoteExtension(name, true) : name}`;
    const reply = await createNote({ newNotePath: path, fileContent: "" }).catch(() => null);
    if (!reply || isErrorReply(reply)) return;
    await this.openEntry({ path, name: baseName(path) });
  }

  // Saves the dirty open note, then opens `entry` in the editor its kind uses.
  async openEntry(entry: NoteEntry): Promise<void> {
    if (this.state.dirty) this.save();
    const target = entryTarget(entry);
    const reply = await settled(openNote({ notePath: target }));
    this.update({ switcherOpen: false });
    if (isErrorReply(reply)) {
      reportFailures("open_note", Promise.resolve(reply));
      await this.startScratch();
      return;
    }
    const markdown = isAppleNote(target) || isMarkdownPath(target);
    const recent = [entry, ...this.state.recent.filter((e) => entryTarget(e) !== target)];
    this.update({ markdown, recent });
    this.take(reply.fileContent, { currentFile: target, title: text((reply as JsonObject).title), ephemeral: false });
  }

  // --- leaving ---------------------------------------------------------

  // Escape with nothing open, or Option+click on a link: hides the launcher.
  hideLauncher(): void {
    reportFailures("close", action({ act: "close" }));
  }
}
