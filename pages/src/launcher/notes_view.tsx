// The notes view: the title line, the rich-text editor or the plain text
// area, the hints of an empty note, the slash menu, the counters with the
// editor switch, and the file switcher over the vault.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { countWords, entryIcon, entryLabel, pathTrail, titleLine, type Notes } from "./notes";
import { createRichEditor, slashMatches } from "./notes_editor";

const ICONS = { apple: "", markdown: "M↓", text: "¶" };

function RichEditor({ notes }: { notes: Notes }) {
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const editor = createRichEditor(holder.current!, (_, edited) => notes.editorChanged(edited));
    notes.attachEditor(editor);
    return () => {
      notes.attachEditor(null);
      editor.destroy();
    };
  }, [notes]);
  return (
    <div
      ref={holder}
      className="notes-rich"
      onClick={(event) => {
        if (event.altKey && (event.target as Element).closest("a")) {
          event.preventDefault();
          notes.hideLauncher();
        }
      }}
    />
  );
}

function SlashMenu({ notes }: { notes: Notes }) {
  const { slash } = useSyncExternalStore(notes.subscribe, notes.get);
  if (!slash) return null;
  const matches = slashMatches(slash.filter);
  if (matches.length === 0) return null;
  return (
    <ul className="notes-slash-menu" role="listbox">
      {matches.map((command, i) => (
        <li
          key={command.label}
          className={i === slash.selected % matches.length ? "notes-slash-item selected" : "notes-slash-item"}
          onMouseDown={(event) => {
            event.preventDefault();
            notes.runSlash(command);
          }}
        >
          <span className="notes-slash-label">{command.label}</span>
          <span className="notes-slash-description">{command.description}</span>
        </li>
      ))}
    </ul>
  );
}

function EmptyHints({ vault }: { vault: string }) {
  return (
    <div className="notes-empty" aria-hidden="true">
      <p>Start typing...</p>
      <p>Save current note (Super+S)</p>
      <p>Create new note (Super+N)</p>
      <p>Open note (Super+O)</p>
      <p>Slash commands (type /)</p>
      <p>Notes folder: {pathTrail(vault)}</p>
    </div>
  );
}

function Switcher({ notes }: { notes: Notes }) {
  const state = useSyncExternalStore(notes.subscribe, notes.get);
  const shown = notes.shownEntries();
  return (
    <div className="notes-switcher">
      <input
        className="notes-switcher-field"
        type="text"
        placeholder="Search notes..."
        autoFocus
        spellCheck={false}
        autoComplete="off"
        value={state.query}
        onChange={(event) => notes.setQuery(event.target.value)}
      />
      <ul className="notes-switcher-list">
        {shown.map((entry, i) => (
          <li
            key={`${i}:${entry.id ?? entry.path}`}
            className={i === state.selected ? "notes-switcher-entry selected" : "notes-switcher-entry"}
            data-icon={entryIcon(entry)}
            onClick={() => void notes.openSelected(i)}
          >
            <span className="notes-switcher-icon" aria-hidden="true">
              {ICONS[entryIcon(entry)]}
            </span>
            <span className="notes-switcher-label">{entryLabel(entry)}</span>
          </li>
        ))}
        {state.query !== "" && shown.length === 0 && (
          <li className="notes-switcher-none">No results ... Press ⇧ + Enter to create a new file</li>
        )}
      </ul>
      <div className="notes-switcher-footer">Press Enter to open note • Esc to dismiss</div>
    </div>
  );
}

// The view's keys, heard before the editor and the fields hear them.
function useNotesKeys(notes: Notes): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = notes.get();
      const take = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      const { key, shiftKey } = event;
      // Command is Control on this platform; Meta is taken as well.
      const command = event.metaKey || event.ctrlKey;
      if (s.slash && s.markdown && !s.switcherOpen) {
        const matches = slashMatches(s.slash.filter);
        if (key === "Escape") {
          take();
          notes.closeSlash();
          return;
        }
        if (matches.length > 0 && (key === "ArrowDown" || key === "ArrowUp")) {
          take();
          notes.moveSlash(key === "ArrowDown" ? 1 : -1, matches.length);
          return;
        }
        if (matches.length > 0 && key === "Enter") {
          take();
          notes.runSlash(matches[s.slash.selected % matches.length]);
          return;
        }
      }
      if (s.switcherOpen) {
        if (key === "ArrowDown" || key === "ArrowUp") {
          take();
          notes.moveSelection(key === "ArrowDown" ? 1 : -1);
          return;
        }
        if (key === "Enter") {
          take();
          void (shiftKey ? notes.createFromQuery() : notes.openSelected());
          return;
        }
      }
      if (key === "Escape") {
        // With nothing open it is left to the launcher: back to the search.
        if (s.switcherOpen) {
          take();
          notes.closeSwitcher();
        }
      } else if (key === "Tab") {
        take();
      } else if (command && !event.altKey && ["s", "n", "o"].includes(key.toLowerCase())) {
        take();
        const lower = key.toLowerCase();
        void (lower === "s" ? notes.saveAs() : lower === "n" ? notes.newNote() : notes.openSwitcher());
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [notes]);
}

export function NotesView({ notes }: { notes: Notes }) {
  const state = useSyncExternalStore(notes.subscribe, notes.get);
  const [hovered, setHovered] = useState(false);
  const plainArea = useRef<HTMLTextAreaElement>(null);
  useNotesKeys(notes);
  // The switcher gone, typing goes back into the note.
  useEffect(() => {
    if (state.switcherOpen) return;
    if (plainArea.current) plainArea.current.focus();
    else notes.focusEditor();
  }, [state.switcherOpen, notes]);
  const empty = state.counted.trim() === "";
  return (
    <div className="notes-view">
      <button
        type="button"
        className="notes-title"
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
        onClick={() => void notes.openSwitcher()}
      >
        {titleLine(state, hovered)}
      </button>
      <div className="notes-body">
        {state.markdown ? (
          <RichEditor notes={notes} />
        ) : (
          <textarea
            ref={plainArea}
            className="notes-plain"
            autoFocus
            spellCheck={false}
            value={state.text}
            onChange={(event) => notes.typed(event.target.value)}
          />
        )}
        {empty && <EmptyHints vault={state.vault} />}
        {state.markdown && <SlashMenu notes={notes} />}
      </div>
      <div className="notes-footer">
        <span className="notes-words">{countWords(state.counted)} words</span>
        <span className="notes-characters">{state.counted.length} characters</span>
        <button type="button" className="notes-editor-switch" onClick={() => notes.toggleEditor()}>
          {state.markdown ? "Plain text" : "Markdown"}
        </button>
      </div>
      {state.switcherOpen && <Switcher notes={notes} />}
    </div>
  );
}
