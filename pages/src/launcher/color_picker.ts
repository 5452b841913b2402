// The colour picker view's state and what its actions do: the foreground
// and background colours with their names, the format shown, the palettes
// with the current one and its colours, the history ("Recents"), the screen
// picks and the palette and colour commands. Every change to the database
// goes through its command at once; the last colours and the current palette
// are saved when the view closes.
import {
  action,
  blockRevert,
  clearColorHistory,
  copyToClipboard,
  createColorPalette,
  deleteColor,
  deleteColorPalette,
  getAllColorsForPalette,
  loadColorPalettes,
  onColorPicker,
  pickUsingColorPicker,
  renameColor,
  renameColorPalette,
  saveColor,
  saveLastColorPalette,
  saveLastViewedColors,
  unblockRevert,
  type Color,
  type Palette,
} from "../contract/commands";
import { failureText, isErrorReply, reportFailures } from "../page/page";
import { colorName, formatColor, isFormat, nextFormat, type ColorFormat } from "./color_values";
import type { LauncherStore } from "./store";

export const COLOR_VIEW = "color-picker";
export const COLOR_PLACEHOLDER = "Search colors";
export const RECENTS = "Recents";
// After a pick returns, the launcher may hide on focus loss again this late.
export const UNBLOCK_AFTER_PICK_MS = 33;
// Escape is enabled again this long after a pick or a cancel arrives.
export const ESCAPE_AFTER_PICK_MS = 65;
export const ESCAPE_AFTER_CANCEL_MS = 90;
export const PALETTE_NAME_LIMIT = 60;

export type Side = "foreground" | "background";
export interface ColorField {
  value: string;
  name: string;
}

export type ColorDialog = { kind: "new-palette" } | { kind: "rename-palette"; palette: Palette } | { kind: "rename-color"; color: Color };

export interface ColorPickerState {
  foreground: ColorField;
  background: ColorField;
  format: ColorFormat;
  current: Palette | null;
  palettes: Palette[];
  colors: Color[];
  history: Color[];
  escapeEnabled: boolean;
  paletteListOpen: boolean;
  dialog: ColorDialog | null;
  dialogError: string;
  editing: Side | null;
}

const BLACK: ColorField = { value: "#000000", name: "Black" };
const WHITE: ColorField = { value: "#FFFFFF", name: "White" };

const initialState = (): ColorPickerState => ({
  foreground: BLACK,
  background: WHITE,
  format: "hex",
  current: null,
  palettes: [],
  colors: [],
  history: [],
  escapeEnabled: true,
  paletteListOpen: false,
  dialog: null,
  dialogError: "",
  editing: null,
});

const newestFirst = (colors: Color[]) => [...colors].sort((a, b) => b.uat - a.uat);
const fieldOf = (value: string, name: string): ColorField => ({ value, name: name || colorName(value) });
const randomHex = () =>
  `#${Math.floor(Math.random() * 0x1000000)
    .toString(16)
    .padStart(6, "0")
    .toUpperCase()}`;

export class ColorPicker {
  private state: ColorPickerState = initialState();
  private readonly watchers = new Set<() => void>();
  private unlisten: Promise<() => void> | null = null;
  private timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(
    private readonly store: LauncherStore,
    private readonly focusField: () => void,
  ) {}

  readonly get = (): ColorPickerState => this.state;
  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };
  private update(change: Partial<ColorPickerState>): void {
    this.state = { ...this.state, ...change };
    for (const watcher of [...this.watchers]) watcher();
  }
  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }
  private notify(text: string, kind: "info" | "error" = "info"): void {
    this.store.update({ notice: { kind, text } });
  }

  // ---- opening and closing ----------------------------------------------

  open(): void {
    this.state = initialState();
    this.unlisten = onColorPicker((payload) => this.pickArrived(payload));
    loadColorPalettes().then(
      (reply) => {
        if (isErrorReply(reply) || reply?.success !== true) return;
        this.update({
          foreground: fieldOf(reply.fg, reply.fgName),
          background: fieldOf(reply.bg, reply.bgName),
          format: isFormat(reply.format) ? reply.format : "hex",
          current: reply.current_palette,
          palettes: reply.data,
          colors: reply.colors,
          history: reply.color_history,
        });
      },
      () => undefined,
    );
  }

  close(): void {
    void this.unlisten?.then((stop) => stop());
    this.unlisten = null;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    const { foreground, background, current, format } = this.state;
    reportFailures(
      "save_last_viewed_colors",
      saveLastViewedColors({
        fgColor: foreground.value,
        bgColor: background.value,
        fgColorName: foreground.name,
        bgColorName: background.name,
      }),
    );
    reportFailures("save_last_color_palette", saveLastColorPalette({ paletteId: current?.id ?? 0, colorFormat: format }));
  }

  // ---- picking from the screen --------------------------------------------

  pick(side: Side): void {
    this.update({ escapeEnabled: false });
    reportFailures("block_revert", blockRevert());
    const picked = pickUsingColorPicker({ side });
    reportFailures("close", action({ act: "close" }));
    const done = () =>
      this.later(UNBLOCK_AFTER_PICK_MS, () => {
        reportFailures("unblock_revert", unblockRevert());
        this.focusField();
      });
    picked.then(done, done);
  }

  private pickArrived(payload: { act: "pick"; selected_color: string; side: string } | { act: "cancel" }): void {
    reportFailures("show", action({ act: "show" }));
    if (payload.act !== "pick") {
      this.focusField();
      this.later(ESCAPE_AFTER_CANCEL_MS, () => this.update({ escapeEnabled: true }));
      return;
    }
    const value = payload.selected_color.replace(/\n/g, "");
    const field = { value, name: colorName(value) };
    this.update(payload.side === "foreground" ? { foreground: field } : { background: field });
    this.save(field);
    this.focusField();
    this.later(ESCAPE_AFTER_PICK_MS, () => this.update({ escapeEnabled: true }));
  }

  // ---- the two fields -----------------------------------------------------

  setField(side: Side, field: ColorField): void {
    this.update(side === "foreground" ? { foreground: field } : { background: field });
  }

  swap(): void {
    this.update({ foreground: this.state.background, background: this.state.foreground });
  }

  toggleEditor(side: Side | null): void {
    this.update({ editing: side === this.state.editing ? null : side });
  }

  // An edit in the inline editor: the value in upper case, named by its
  // first seven characters.
  edit(side: Side, value: string): void {
    const upper = value.toUpperCase();
    this.setField(side, { value: upper, name: colorName(upper.slice(0, 7)) });
  }

  cycleFormat(): void {
    this.update({ format: nextFormat(this.state.format) });
  }

  setFormat(format: ColorFormat): void {
    this.update({ format });
  }

  // Saves a colour into the current palette (and so the history).
  save(field: ColorField): void {
    const current = this.state.current;
    saveColor({ name: field.name, value: field.value, currentPaletteId: current?.id ?? 0 }).then(
      (reply) => {
        if (isErrorReply(reply) || reply?.success !== true) return;
        const { colors, history, palettes } = this.state;
        this.update({
          colors: [reply.color, ...colors],
          history: [reply.color, ...history],
          palettes: palettes.map((p) => (p.id === current?.id ? { ...p, color_count: p.color_count + 1 } : p)),
        });
      },
      () => undefined,
    );
  }

  copy(value: string, name: string, fromField = false): void {
    reportFailures("copy_to_clipboard", copyToClipboard({ text: formatColor(value, this.state.format) }));
    this.notify(`${name || "Color"} copied to clipboard`);
    if (fromField) this.focusField();
  }

  // ---- history and palettes ---------------------------------------------

  askToClearHistory(): void {
    this.store.update({
      confirm: {
        title: "Clear color history?",
        text: "This will only clear colors in your history. It does not affect colors saved to palettes",
        confirmLabel: "Clear",
        onCancel: () => this.store.update({ confirm: null }),
        onConfirm: () => {
          this.store.update({ confirm: null });
          clearColorHistory().then(
            (reply) => {
              if (isErrorReply(reply)) return;
              this.update({ history: [], colors: this.state.current?.name === RECENTS ? [] : this.state.colors });
              this.notify("Color history cleared");
            },
            () => undefined,
          );
        },
      },
    });
  }

  togglePaletteList(): void {
    this.update({ paletteListOpen: !this.state.paletteListOpen });
  }

  switchTo(palette: Palette): void {
    this.update({ paletteListOpen: false });
    getAllColorsForPalette({ colorPaletteId: palette.id }).then(
      (reply) => {
        if (isErrorReply(reply) || reply?.success !== true) return;
        const colors = newestFirst(reply.colors);
        const [first, second] = colors;
        const two = colors.length >= 2;
        this.update({
          current: palette,
          colors,
          foreground: two ? fieldOf(first.value, first.name) : BLACK,
          background: two ? fieldOf(second.value, second.name) : WHITE,
        });
      },
      () => undefined,
    );
  }

  openDialog(dialog: ColorDialog | null): void {
    this.update({ dialog, dialogError: "" });
  }

  toggleNewPaletteDialog(): void {
    this.openDialog(this.state.dialog?.kind === "new-palette" ? null : { kind: "new-palette" });
  }

  // The dialog's answer; the dialog stays open with the message on a failure.
  submitDialog(text: string): void {
    const dialog = this.state.dialog;
    if (!dialog) return;
    const fail = (message: string) => this.update({ dialogError: message });
    if (dialog.kind === "new-palette") {
      if (text.trim().toLowerCase() === "recents") {
        this.notify(`You can't use the name "Recents" for a color palette`, "error");
        return;
      }
      createColorPalette({ name: text }).then(
        (reply) => {
          if (isErrorReply(reply)) return fail(reply.message);
          const fg = randomHex();
          const bg = randomHex();
          this.update({
            dialog: null,
            palettes: [reply.palette, ...this.state.palettes],
            current: reply.palette,
            colors: [],
            foreground: { value: fg, name: colorName(fg) },
            background: { value: bg, name: colorName(bg) },
          });
        },
        (failure: unknown) => fail(failureText(failure)),
      );
    } else if (dialog.kind === "rename-palette") {
      if (text.trim() === "") return fail("Palette names cannot be blank");
      const id = dialog.palette.id;
      renameColorPalette({ name: text, paletteId: id }).then(
        (reply) => {
          if (isErrorReply(reply)) return fail(reply.message);
          const { palettes, current } = this.state;
          this.update({
            dialog: null,
            palettes: palettes.map((p) => (p.id === id ? { ...p, name: text } : p)),
            current: current?.id === id ? { ...current, name: text } : current,
          });
        },
        (failure: unknown) => fail(failureText(failure)),
      );
    } else {
      if (text.trim() === "") return;
      const id = dialog.color.id;
      renameColor({ name: text, colorId: id }).then(
        (reply) => {
          if (isErrorReply(reply)) return;
          const renamed = (c: Color) => (c.id === id ? { ...c, name: text } : c);
          this.update({ dialog: null, colors: this.state.colors.map(renamed), history: this.state.history.map(renamed) });
        },
        () => undefined,
      );
    }
  }

  askToDeletePalette(palette: Palette): void {
    const n = palette.color_count;
    this.store.update({
      confirm: {
        title: `Delete ${palette.name}?`,
        text: `This will also delete its ${n} ${n === 1 ? "color" : "colors"}. This action cannot be undone`,
        confirmLabel: "Delete",
        onCancel: () => this.store.update({ confirm: null }),
        onConfirm: () => {
          this.store.update({ confirm: null });
          this.deletePalette(palette);
        },
      },
    });
  }

  private deletePalette(palette: Palette): void {
    deleteColorPalette({ paletteId: palette.id }).then(
      (reply) => {
        if (isErrorReply(reply)) return;
        const palettes = this.state.palettes.filter((p) => p.id !== palette.id);
        this.update({ palettes });
        if (this.state.current?.id !== palette.id) return;
        const next = palettes[0] ?? palettes.find((p) => p.name === RECENTS);
        if (next) this.switchTo(next);
      },
      () => undefined,
    );
  }

  // Deletes a swatch; with Shift held there is no question.
  askToDeleteColor(color: Color, shift: boolean): void {
    if (shift) {
      this.deleteColor(color);
      return;
    }
    this.store.update({
      confirm: {
        title: `Delete "${color.name}"?`,
        text: "",
        confirmLabel: "Delete",
        onCancel: () => this.store.update({ confirm: null }),
        onConfirm: () => {
          this.store.update({ confirm: null });
          this.deleteColor(color);
        },
      },
    });
  }

  private deleteColor(color: Color): void {
    deleteColor({ colorId: color.id, paletteId: color.palette_id }).then(
      (reply) => {
        if (isErrorReply(reply)) return;
        const { colors, history, palettes } = this.state;
        this.update({
          colors: colors.filter((c) => c.id !== color.id),
          history: history.filter((c) => c.id !== color.id),
          palettes: palettes.map((p) => (p.id === color.palette_id ? { ...p, color_count: p.color_count - 1 } : p)),
        });
      },
      () => undefined,
    );
  }

  // The colours of the current palette whose name or value holds `query`.
  shownColors(query: string): Color[] {
    const lower = query.toLowerCase();
    if (lower === "") return this.state.colors;
    return this.state.colors.filter((c) => c.name.toLowerCase().includes(lower) || c.value.toLowerCase().includes(lower));
  }
}

// The view's keys in the search field; true when the key was taken.
export function colorKey(picker: ColorPicker, event: { key: string; metaKey: boolean; shiftKey: boolean }, leave: () => void): boolean {
  const { key, metaKey, shiftKey } = event;
  if (metaKey && key === "1") picker.pick("foreground");
  else if (metaKey && !shiftKey && key === "2") picker.pick("background");
  else if (metaKey && !shiftKey && key === "3") picker.cycleFormat();
  else if (metaKey && key.toLowerCase() === "n") picker.toggleNewPaletteDialog();
  else if (key === "Escape") {
    const s = picker.get();
    if (s.dialog) picker.openDialog(null);
    else if (s.editing) picker.toggleEditor(null);
    else if (s.escapeEnabled) leave();
  } else return false;
  return true;
}
