// The theme editor: a sub-view of the launcher with a live preview on the
// left and the form on the right. It edits one working copy of the theme it
// was opened on; Return anywhere in it saves the copy as a theme file.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { HexAlphaColorPicker } from "react-colorful";
import { createCustomTheme, loadOneCustomTheme, updateCurrentCustomThemeInMainProc } from "../contract/commands";
import { isErrorReply, reportFailures } from "../page/page";
import { applyTheme, cutName, PAGE_DARK_THEME, PAGE_LIGHT_THEME, sameId, type ThemeObject } from "../page/theme";
import type { LauncherStore } from "./store";
import { closeThemeEditor } from "./themes";

export const MAX_FIELD_LENGTH = 64;

// The colour blocks of the form, in order: label and key.
export const COLOUR_FIELDS: [string, string][] = [
  ["Background 1", "background1"],
  ["Background 2", "background2"],
  ["Icons", "iconColor"],
  ["Top Border", "topLine"],
  ["Control Bar (Top Edge)", "controlBarTopEdge"],
  ["Control Bar (Background)", "controlBar"],
  ["Highlighted Item", "highlightedItem"],
  ["Item Hover", "itemHover"],
  ["Text 1", "text1"],
  ["Text 2", "text2"],
  ["Text 3", "text3"],
  ["Placeholder Text", "placeholderText"],
  ["Variables", "variables"],
  ["Outer Border", "outerBorder"],
  ["Caret Color", "caretColor"],
  ["Edges", "edges"],
  ["Selection", "selection"],
];

const SAMPLE_ROWS: [string, string][] = [
  ["Messages", "Built-in app"],
  ["Google Chrome", "Installed app"],
  ["Obsidian", "Installed app"],
  ["Photos", "Built-in app"],
  ["iTerm", "Installed app"],
  ["Reminders", "Built-in app"],
];

const text = (value: unknown): string => (value === null || value === undefined ? "" : String(value));

// Saves the working copy; true when the editor may close.
export async function saveTheme(store: LauncherStore, copy: ThemeObject): Promise<boolean> {
  const reply = await createCustomTheme({ form: copy });
  if (isErrorReply(reply)) {
    store.update({ notice: { kind: "info", text: reply.message } });
    return false;
  }
  store.update({ notice: { kind: "info", text: `${cutName(text(copy.name))} updated` } });
  const settings = store.get().settings;
  if (settings && sameId(settings.currentTheme, copy.id)) {
    const found = await loadOneCustomTheme({ id: text(copy.id) });
    const theme = found.success === true ? (found.theme as ThemeObject | undefined) : undefined;
    if (theme) {
      store.updateSettings(theme.appearance === "dark" ? { darkTheme: theme } : { lightTheme: theme });
      applyTheme(theme);
      reportFailures("update_current_custom_theme_in_main_proc", updateCurrentCustomThemeInMainProc({ theme }));
    }
  }
  return true;
}

function ColourBlock({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  const [open, setOpen] = useState(false);
  const block = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (block.current && !block.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  return (
    <div className="theme-colour" ref={block}>
      <label>
        <span>{label}</span>
        <input type="text" value={value} onChange={(e) => onChange(e.target.value)} />
      </label>
      <button
        type="button"
        className="theme-swatch"
        aria-label={`${label} colour`}
        style={{ background: value }}
        onClick={() => setOpen(!open)}
      />
      {open && (
        <div className="theme-picker">
          <HexAlphaColorPicker color={value} onChange={onChange} />
        </div>
      )}
    </div>
  );
}

function Preview({ theme }: { theme: ThemeObject }) {
  const c = (key: string) => text(theme[key]);
  const position = theme.rightSideInfo === "position";
  return (
    <div className="theme-preview" style={{ border: `1.5px solid ${c("outerBorder")}`, borderRadius: 22 }}>
      <div
        className="theme-preview-backdrop"
        style={{ background: `linear-gradient(${c("background1")}, ${c("background2")})`, filter: "blur(8px)", borderRadius: 20 }}
      />
      <div className="theme-preview-query" style={{ borderBottom: `1px solid ${c("topLine")}` }}>
        <span className="theme-preview-icon" style={{ color: c("iconColor"), borderColor: c("iconColor") }}>
          ⌕
        </span>
        <span style={{ color: c("placeholderText") }}>{c("prompt") || "Search apps and commands"}</span>
        <span className="theme-preview-caret" style={{ background: c("caretColor") }} />
      </div>
      <div className="theme-preview-results" style={{ borderColor: c("edges") }}>
        {SAMPLE_ROWS.map(([name, description], i) => (
          <div key={name} className="theme-preview-row" style={{ height: 53, background: i === 0 ? c("highlightedItem") : undefined }}>
            <span style={{ color: c("text1") }}>{name}</span>
            <span style={{ color: c("text2") }}>{description}</span>
            <span style={{ color: c("text2") }}>{position ? (i === 0 ? "↩" : `Super+${i + 1}`) : "Application"}</span>
          </div>
        ))}
      </div>
      <div
        className="theme-preview-bar"
        style={{ background: c("controlBar"), borderTop: `1px solid ${c("controlBarTopEdge")}`, color: c("text1") }}
      >
        <span>
          <kbd>TAB</kbd> Mode Change
        </span>
        <span>
          Open Application <kbd>↩</kbd>
        </span>
      </div>
    </div>
  );
}

export function ThemeEditor({ store }: { store: LauncherStore }) {
  const state = useSyncExternalStore(store.subscribe, store.get);
  const [copy, setCopy] = useState<ThemeObject>(() => {
    const given = state.themeToEdit;
    if (Object.keys(given).length > 0) return { ...given };
    return { ...(state.settings?.darkMode === false ? PAGE_LIGHT_THEME : PAGE_DARK_THEME) };
  });
  // The name field starts empty on a built-in theme; the copy keeps its name
  // until the user types.
  const [name, setName] = useState(() => (copy.name === "Default" ? "" : text(copy.name)));
  const nameField = useRef<HTMLInputElement>(null);
  const saving = useRef(false);
  const latest = useRef(copy);
  latest.current = copy;

  useEffect(() => {
    const timer = setTimeout(() => nameField.current?.focus(), 20);
    return () => clearTimeout(timer);
  }, []);

  // Return anywhere saves; the launcher's own Return handling never sees it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      event.stopPropagation();
      if (saving.current) return;
      saving.current = true;
      saveTheme(store, latest.current).then(
        (done) => {
          saving.current = false;
          if (done) closeThemeEditor(store);
        },
        (failure: unknown) => {
          saving.current = false;
          store.update({ notice: { kind: "info", text: String(failure) } });
        },
      );
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [store]);

  const set = (key: string, value: unknown) => setCopy((current) => ({ ...current, [key]: value }));
  const light = (copy.appearance ?? "dark") === "light";

  return (
    <div className="theme-editor">
      <div className={light ? "theme-editor-left theme-editor-left-light" : "theme-editor-left"}>
        <Preview theme={copy} />
      </div>
      <form className="theme-editor-form" onSubmit={(e) => e.preventDefault()}>
        <h3>Theme info</h3>
        <label>
          <span>Name</span>
          <input
            ref={nameField}
            name="name"
            type="text"
            maxLength={MAX_FIELD_LENGTH}
            placeholder="Theme name"
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              set("name", e.target.value);
            }}
          />
        </label>
        <label>
          <span>Prompt</span>
          <input
            name="prompt"
            type="text"
            maxLength={MAX_FIELD_LENGTH}
            placeholder="Prompt"
            value={text(copy.prompt)}
            onChange={(e) => set("prompt", e.target.value)}
          />
        </label>
        <fieldset>
          <legend>Right Side Info</legend>
          {[
            ["Item type", "item_type"],
            ["Position", "position"],
          ].map(([label, value]) => (
            <label key={value}>
              <input
                type="radio"
                name="rightSideInfo"
                value={value}
                checked={copy.rightSideInfo === value}
                onChange={() => set("rightSideInfo", value)}
              />
              {label}
            </label>
          ))}
        </fieldset>
        <hr />
        <h3>Colors</h3>
        {COLOUR_FIELDS.map(([label, key]) => (
          <ColourBlock key={key} label={label} value={text(copy[key])} onChange={(v) => set(key, v)} />
        ))}
      </form>
    </div>
  );
}
