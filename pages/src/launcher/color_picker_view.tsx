// The colour picker view under the search field: the foreground and
// background fields with their names, the format bar, the contrast and its
// marks, the history, the palette with its list, and the current palette's
// swatches filtered by the field.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { HexAlphaColorPicker } from "react-colorful";
import type { Color, Palette } from "../contract/commands";
import { COLOR_PLACEHOLDER, ColorPicker, PALETTE_NAME_LIMIT, RECENTS, type ColorDialog, type ColorField, type Side } from "./color_picker";
import { contrastRatio, CONTRAST_MARKS, FORMATS, formatColor, metMarks, ratioText } from "./color_values";
import type { LauncherSearch } from "./search";
import "./color_picker.css";

const pickers = new WeakMap<LauncherSearch, ColorPicker>();

// The view's state, one per launcher search.
export function colorPickerOf(search: LauncherSearch): ColorPicker {
  let picker = pickers.get(search);
  if (!picker) {
    picker = new ColorPicker(search.store, () => document.getElementById("vudovovudi-input")?.focus());
    pickers.set(search, picker);
  }
  return picker;
}

function FieldBox({ picker, side, field }: { picker: ColorPicker; side: Side; field: ColorField }) {
  const state = useSyncExternalStore(picker.subscribe, picker.get);
  const [hover, setHover] = useState(false);
  const editing = state.editing === side;
  const editor = useRef<HTMLDivElement>(null);
  const buttons = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!editing) return;
    // A click anywhere but the editor and the field's buttons closes it.
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!editor.current?.contains(target) && !buttons.current?.contains(target)) picker.toggleEditor(null);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [editing, picker]);
  return (
    <div className={`color-field color-${side}`} onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <div
        className="color-field-swatch"
        style={{ background: field.value }}
        onDoubleClick={() => picker.copy(field.value, field.name, true)}
      >
        <span className="color-field-value">{formatColor(field.value, state.format)}</span>
      </div>
      <input
        className="color-field-name"
        aria-label={`${side} name`}
        value={field.name}
        onChange={(e) => picker.setField(side, { ...field, name: e.target.value })}
      />
      <div className="color-field-buttons" ref={buttons}>
        <button type="button" className="color-pick" aria-label={`Pick ${side}`} onClick={() => picker.pick(side)}>
          ⌖
        </button>
        <button type="button" className="color-save" aria-label={`Save ${side}`} onClick={() => picker.save(field)}>
          ＋
        </button>
        <button type="button" className="color-edit" aria-label={`Edit ${side}`} onClick={() => picker.toggleEditor(side)}>
          ✎
        </button>
        {hover && (
          <button type="button" className="color-swap" aria-label="Swap colors" onClick={() => picker.swap()}>
            ⇄
          </button>
        )}
      </div>
      {editing && (
        <div className="color-editor" ref={editor} style={{ width: 352, height: 112 }}>
          <HexAlphaColorPicker color={field.value} onChange={(value) => picker.edit(side, value)} />
        </div>
      )}
    </div>
  );
}

function Swatch({ picker, color }: { picker: ColorPicker; color: Color }) {
  const { format } = useSyncExternalStore(picker.subscribe, picker.get);
  const choose = (shift: boolean) => picker.setField(shift ? "background" : "foreground", { value: color.value, name: color.name });
  return (
    <li
      className="color-swatch"
      data-id={color.id}
      onClick={(e) => choose(e.shiftKey)}
      onDoubleClick={(e) => {
        if (!e.shiftKey) picker.copy(color.value, color.name);
      }}
    >
      <span className="color-swatch-chip" style={{ background: color.value }} />
      <span className="color-swatch-name" onClick={(e) => (e.stopPropagation(), picker.openDialog({ kind: "rename-color", color }))}>
        {color.name}
      </span>
      <span className="color-swatch-value">{formatColor(color.value, format)}</span>
      <span className="color-swatch-tools">
        <button
          type="button"
          className="color-swatch-copy"
          aria-label="Copy"
          onClick={(e) => (e.stopPropagation(), picker.copy(color.value, color.name))}
        >
          ⧉
        </button>
        <button
          type="button"
          className="color-swatch-rename"
          aria-label="Rename"
          onClick={(e) => (e.stopPropagation(), picker.openDialog({ kind: "rename-color", color }))}
        >
          ✎
        </button>
        <button
          type="button"
          className="color-swatch-delete"
          aria-label="Delete"
          onClick={(e) => (e.stopPropagation(), picker.askToDeleteColor(color, e.shiftKey))}
        >
          ✕
        </button>
      </span>
    </li>
  );
}

const DIALOG_TEXTS: Record<ColorDialog["kind"], { title: string; hint: string; field: string; button: string }> = {
  "new-palette": {
    title: "Create a Color Palette",
    hint: "Enter the name of your new color palette",
    field: "Name this palette",
    button: "Create Color Palette",
  },
  "rename-palette": { title: "Rename Color Palette", hint: "", field: "Rename color palette", button: "Save changes" },
  "rename-color": { title: "Rename Color", hint: "", field: "Rename color", button: "Save changes" },
};

function Dialog({ picker, dialog, error }: { picker: ColorPicker; dialog: ColorDialog; error: string }) {
  const initial = dialog.kind === "rename-palette" ? dialog.palette.name : dialog.kind === "rename-color" ? dialog.color.name : "";
  const [text, setText] = useState(initial);
  const texts = DIALOG_TEXTS[dialog.kind];
  return (
    <div className="color-dialog" role="dialog" aria-label={texts.title}>
      <h2>{texts.title}</h2>
      {texts.hint && <p>{texts.hint}</p>}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          picker.submitDialog(text);
        }}
      >
        <input
          autoFocus
          className="color-dialog-field"
          placeholder={texts.field}
          maxLength={PALETTE_NAME_LIMIT}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        {error && <p className="color-dialog-error">{error}</p>}
        <div className="color-dialog-buttons">
          {dialog.kind !== "new-palette" && (
            <button type="button" className="color-dialog-cancel" onClick={() => picker.openDialog(null)}>
              Cancel
            </button>
          )}
          <button type="submit" className="color-dialog-submit">
            {texts.button}
          </button>
        </div>
      </form>
    </div>
  );
}

function PaletteList({ picker, palettes }: { picker: ColorPicker; palettes: Palette[] }) {
  return (
    <ul className="color-palette-list">
      {palettes.map((palette) => (
        <li key={palette.id} className="color-palette" onClick={() => picker.switchTo(palette)}>
          <span className="color-palette-name">{palette.name}</span>
          <span className="color-palette-count">{`${palette.color_count} colors`}</span>
          {palette.name !== RECENTS && (
            <>
              <button
                type="button"
                className="color-palette-rename"
                aria-label="Rename palette"
                onClick={(e) => (e.stopPropagation(), picker.openDialog({ kind: "rename-palette", palette }))}
              >
                ✎
              </button>
              <button
                type="button"
                className="color-palette-delete"
                aria-label="Delete palette"
                onClick={(e) => (e.stopPropagation(), picker.askToDeletePalette(palette))}
              >
                ✕
              </button>
            </>
          )}
        </li>
      ))}
    </ul>
  );
}

export function ColorPickerView({ search }: { search: LauncherSearch }) {
  const picker = colorPickerOf(search);
  const state = useSyncExternalStore(picker.subscribe, picker.get);
  const { query } = useSyncExternalStore(search.store.subscribe, search.store.get);

  useEffect(() => {
    picker.open();
    // The field filters the swatches from now on: the text that found the
    // view would hide them.
    search.store.update({ placeholder: COLOR_PLACEHOLDER, query: "" });
    search.expand();
    return () => picker.close();
  }, [picker, search]);

  const ratio = contrastRatio(state.foreground.value, state.background.value);
  const met = metMarks(ratio);
  const shown = picker.shownColors(query);
  return (
    <div className="color-view">
      <div className="color-fields">
        <FieldBox picker={picker} side="foreground" field={state.foreground} />
        <FieldBox picker={picker} side="background" field={state.background} />
      </div>
      <div className="color-formats">
        {FORMATS.map((format) => (
          <button
            key={format}
            type="button"
            className={`color-format${format === state.format ? " current" : ""}`}
            onClick={() => picker.setFormat(format)}
          >
            {format}
          </button>
        ))}
      </div>
      <div className="color-contrast">
        {state.editing === null && <h3>Contrast</h3>}
        <span className="color-ratio">{ratioText(ratio)}</span>
        {state.editing === null && <h3>Accessibility</h3>}
        <span className="color-marks">
          {CONTRAST_MARKS.map(({ mark }) => (
            <span key={mark} className={`color-mark${met.includes(mark) ? " met" : ""}`}>
              {mark}
            </span>
          ))}
        </span>
      </div>
      <div className="color-history">
        <button type="button" className="color-history-clear" onClick={() => picker.askToClearHistory()}>
          History
        </button>
        {state.history.length === 0 ? (
          <span className="color-history-empty">Color history will show here</span>
        ) : (
          <ul>
            {state.history.map((color) => (
              <li
                key={color.id}
                className="color-history-square"
                title={color.name}
                style={{ background: color.value }}
                onClick={(e) => picker.setField(e.shiftKey ? "background" : "foreground", { value: color.value, name: color.name })}
              />
            ))}
          </ul>
        )}
      </div>
      <div className="color-palette-bar">
        <button type="button" className="color-palette-current" onClick={() => picker.togglePaletteList()}>
          {state.current?.name ?? RECENTS}
        </button>
        <button type="button" className="color-palette-new" aria-label="New palette" onClick={() => picker.toggleNewPaletteDialog()}>
          ＋
        </button>
      </div>
      {state.paletteListOpen && <PaletteList picker={picker} palettes={state.palettes} />}
      {shown.length === 0 ? (
        <div className="color-empty">
          <p>Saved colors will appear here</p>
          <p>Press Super + 1 to pick a foreground color</p>
          <p>Press Super + 2 to pick a background color</p>
          <p>Press Super + 3 to cycle color formats</p>
          <p>Hover over colors to see more options</p>
        </div>
      ) : (
        <ul className="color-swatches">
          {shown.map((color) => (
            <Swatch key={color.id} picker={picker} color={color} />
          ))}
        </ul>
      )}
      {state.dialog && (
        <Dialog
          key={`${state.dialog.kind}-${state.dialog.kind === "rename-palette" ? state.dialog.palette.id : state.dialog.kind === "rename-color" ? state.dialog.color.id : ""}`}
          picker={picker}
          dialog={state.dialog}
          error={state.dialogError}
        />
      )}
    </div>
  );
}
