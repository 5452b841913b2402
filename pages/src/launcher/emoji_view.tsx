// The emoji picker's grid (under the search field) and the custom-names view
// of one entry.
import { useRef, useSyncExternalStore, type KeyboardEvent } from "react";
import { entryText, isSymbol, shownName, type EmojiPicker } from "./emoji";
import type { LauncherSearch } from "./search";

function skintoneOf(search: LauncherSearch): number {
  const tone = Number(search.store.get().settings?.skintone ?? 0);
  return Number.isInteger(tone) && tone >= 0 && tone <= 5 ? tone : 0;
}

// `onInsert`: a double click puts the entry into the search text.
export function EmojiGrid({ search, onInsert }: { search: LauncherSearch; onInsert: (index: number) => void }) {
  const state = useSyncExternalStore(search.store.subscribe, search.store.get);
  const shown = search.emoji.shown();
  const tone = skintoneOf(search);
  return (
    <div className="emoji-picker">
      {state.emojiRecent.length === 0 && <div className="emoji-toolbar">Recently used emojis will appear here</div>}
      <ul className="emoji-grid">
        {shown.map((entry, i) => (
          <li
            key={entry.unified + ":" + i}
            className={i === state.emojiSelected ? "emoji-cell selected" : "emoji-cell"}
            title={entry.name}
            onClick={() => search.store.update({ emojiSelected: i })}
            onDoubleClick={() => onInsert(i)}
          >
            {entryText(entry, tone)}
          </li>
        ))}
      </ul>
    </div>
  );
}

// The picker's keys; true when the key was taken. `caret` is the field's.
export function emojiKey(
  picker: EmojiPicker,
  search: LauncherSearch,
  event: KeyboardEvent<HTMLInputElement>,
  caret: number,
): number | boolean {
  const { key, metaKey, shiftKey } = event;
  const lower = key.toLowerCase();
  if (key === "ArrowLeft" || key === "ArrowRight") picker.move(key === "ArrowLeft" ? -1 : 1);
  else if (key === "ArrowUp" || key === "ArrowDown") picker.move(key === "ArrowUp" ? -5 : 5);
  else if (key === "Tab") picker.move(shiftKey ? -1 : 1);
  else if (key === "Enter" && metaKey) {
    const entry = picker.highlighted();
    return entry ? picker.insert(entry, caret) : true;
  } else if (key === "Enter" && !shiftKey) {
    picker.paste();
    search.reset();
  } else if (metaKey && (lower === "e" || lower === "r")) {
    const entry = picker.highlighted();
    if (entry) picker.edit(entry);
  } else if (metaKey && key === "Backspace") {
    search.store.update({ query: "", emojiSelected: 0 });
    picker.refreshHint();
  } else if (key === "Backspace" && search.store.get().query === "") search.reset();
  else return false;
  return true;
}

// The custom names of one entry.
export function EmojiNamesView({ search }: { search: LauncherSearch }) {
  useSyncExternalStore(search.store.subscribe, search.store.get);
  const input = useRef<HTMLInputElement>(null);
  const picker = search.emoji;
  const entry = picker.editing();
  if (!entry) return null;
  const tone = skintoneOf(search);
  const kind = isSymbol(entry) ? "symbols" : "emojis";
  const variations = Object.values(entry.skin_variations ?? {});
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      picker.open();
      return;
    }
    if (event.key !== "Enter" || !input.current) return;
    event.preventDefault();
    const refused = picker.addName(input.current.value);
    if (refused) window.alert(refused);
    else input.current.value = "";
  };
  const remove = async (name: string) => {
    const refused = await picker.deleteName(name);
    if (refused) window.alert(refused);
  };
  return (
    <div className="emoji-names-view">
      <div className="emoji-names-head">
        <span className="emoji-large">{entryText(entry, tone)}</span>
        <span className="emoji-names-title">{entry.name}</span>
      </div>
      {variations.length > 0 && (
        <div className="emoji-variations">
          <h3>Variations</h3>
          {variations.map((v) => (
            <span key={v.unified} className="emoji-variation">
              {String.fromCodePoint(...v.unified.split("-").map((c) => Number.parseInt(c, 16)))}
            </span>
          ))}
        </div>
      )}
      <div className="emoji-details">
        {entry.category} · {entry.subcategory} · {entry.unified}
      </div>
      <h3>{"Other names for " + entry.name}</h3>
      <ul className="emoji-other-names">
        {entry.short_names.map((name) => (
          <li key={"short:" + name}>{shownName(name)}</li>
        ))}
        {entry.custom_names.map((name) => (
          <li key={"custom:" + name} className="emoji-custom-name">
            {shownName(name)}
            <button type="button" className="emoji-delete-name" onClick={() => void remove(name)}>
              ✕
            </button>
          </li>
        ))}
      </ul>
      <h3>Set custom name</h3>
      <p>{"Custom names make it easier to access your favorite and most used " + kind}</p>
      <input ref={input} className="emoji-name-input" type="text" autoFocus placeholder="Add a custom name" onKeyDown={onKeyDown} />
    </div>
  );
}
