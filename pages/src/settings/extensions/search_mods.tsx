// The "Search Mods" tab: the user's search mods in the order search tries
// them, created, edited, enabled, reordered and deleted through the
// search-mod commands. A mod reaches the back end only once its name,
// pattern and command are all filled.
import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  createSearchMod,
  deleteSearchMod,
  getAllSearchMods,
  reorderSearchMods,
  updateSearchMod,
  type SearchMod,
} from "../../contract/commands";
import { Section } from "../controls";
import { confirmWarning } from "../../page/dialogs";
import { makeReorderable, orderedBy } from "./reorder";

type Field = "pattern" | "command";

const CLOSING_MS = 150;

export function isComplete(mod: SearchMod): boolean {
  return mod.name.trim() !== "" && mod.pattern.trim() !== "" && mod.command.trim() !== "";
}

function save(mod: SearchMod): void {
  if (!isComplete(mod)) return;
  updateSearchMod({
    id: mod.id,
    name: mod.name,
    pattern: mod.pattern,
    command: mod.command,
    enabled: mod.enabled,
    loadingMessage: mod.loading_message,
  }).catch(() => {});
}

function FieldEditor(props: { mod: SearchMod; field: Field; onTake: (text: string) => void; onClose: () => void }): ReactNode {
  const [text, setText] = useState(props.mod[props.field]);
  const [closing, setClosing] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const field = area.current;
    if (!field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, []);
  const close = (take: boolean) => {
    if (closing) return;
    setClosing(true);
    if (take) props.onTake(text);
    window.setTimeout(props.onClose, CLOSING_MS);
  };
  const name = props.mod.name.trim() || "Untitled";
  const placeholder =
    props.field === "pattern"
      ? "e.g. (\\d+(?:\\.\\d+)?)\\s*(?:usd|dollars?)\\s+(?:to|in)\\s+gil"
      : 'e.g. echo "scale=2; $1 * 1.35" | bc | xargs -I{} echo "{} Gil"';
  return (
    <div className={"modal-overlay" + (closing ? " closing" : "")} onClick={(e) => e.target === e.currentTarget && close(true)}>
      <div className="modal field-editor" role="dialog">
        <div className="modal-header">
          <h4>{`${props.field === "pattern" ? "Edit Regex for" : "Edit Command for"} "${name}"`}</h4>
          <button type="button" className="modal-close" aria-label="Close" onClick={() => close(false)}>
            ✕
          </button>
        </div>
        <textarea
          ref={area}
          value={text}
          placeholder={placeholder}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") close(false);
            if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
              e.preventDefault();
              close(true);
            }
          }}
        />
      </div>
    </div>
  );
}

export function SearchModsTab(): ReactNode {
  const [mods, setMods] = useState<SearchMod[]>([]);
  const [loading, setLoading] = useState(true);
  const [editing, setEditing] = useState<{ id: string; field: Field } | null>(null);
  const body = useRef<HTMLTableSectionElement>(null);

  useEffect(() => {
    let live = true;
    getAllSearchMods()
      .then(
        (reply) => live && setMods(Array.isArray(reply) ? reply : []),
        () => live && setMods([]),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  // The drag is set up once the rows are shown and again when their number
  // changes.
  useEffect(() => {
    if (loading || mods.length === 0) return;
    let stop = () => {};
    const timer = window.setTimeout(() => {
      if (!body.current) return;
      stop = makeReorderable(body.current, {
        direction: "vertical",
        handle: ".drag-handle",
        onReorder: (ids) => {
          setMods((current) => {
            const next = orderedBy(current, ids, (m) => m.id);
            reorderSearchMods({ orderedIds: next.map((m) => m.id) }).catch((e: unknown) =>
              console.error("Failed to reorder search mods:", e),
            );
            return next;
          });
        },
      });
    }, 50);
    return () => {
      window.clearTimeout(timer);
      stop();
    };
  }, [loading, mods.length]);

  const edit = (id: string, change: Partial<SearchMod>): SearchMod | undefined => {
    const mod = mods.find((m) => m.id === id);
    if (!mod) return undefined;
    const changed = { ...mod, ...change };
    setMods((current) => current.map((m) => (m.id === id ? changed : m)));
    return changed;
  };
  const add = () => {
    createSearchMod({ name: "", pattern: "", command: "", loadingMessage: "Processing..." }).then(
      (mod) => {
        setMods((current) => [...current, mod]);
        window.setTimeout(() => {
          const names = body.current?.querySelectorAll<HTMLInputElement>(".mod-name");
          names?.[names.length - 1]?.focus();
        }, 50);
      },
      () => {},
    );
  };
  const remove = async (mod: SearchMod) => {
    const name = mod.name.trim() || "this search mod";
    if (!(await confirmWarning("Delete Search Mod?", `Are you sure you want to delete "${name}"?`))) return;
    deleteSearchMod({ id: mod.id }).then(
      () => setMods((current) => current.filter((m) => m.id !== mod.id)),
      () => {},
    );
  };

  if (loading) return <p className="loading">Loading search mods...</p>;
  const open = editing && mods.find((m) => m.id === editing.id);
  return (
    <Section title="Manage Search Mods">
      <button type="button" className="add-button" onClick={add}>
        + Add Search Mod
      </button>
      <p className="setting-description">
        Extend Vantrel's calculator with custom conversions and commands.
        <br />
        Use regex patterns to evaluate what you type into Vantrel. Capture groups <code>$1</code>, <code>$2</code>, etc. are available in
        your Command. Search Mods are evaluated from top to bottom.
      </p>
      {mods.length === 0 ? (
        <p className="empty">No search mods configured yet. Click "+ Create Search Mod" to get started.</p>
      ) : (
        <table className="search-mods">
          <thead>
            <tr>
              <th />
              <th>Name</th>
              <th>Pattern (Regex)</th>
              <th>Command</th>
              <th>Enabled</th>
              <th />
            </tr>
          </thead>
          <tbody ref={body}>
            {mods.map((mod) => (
              <tr key={mod.id} data-id={mod.id}>
                <td>
                  <span className="drag-handle" title="Drag to reorder">
                    ⋮⋮
                  </span>
                </td>
                <td>
                  <input
                    type="text"
                    className="mod-name"
                    placeholder="Mod name"
                    value={mod.name}
                    onChange={(e) => edit(mod.id, { name: e.target.value })}
                    onBlur={() => save(mod)}
                    onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
                  />
                </td>
                {(["pattern", "command"] as const).map((field) => (
                  <td key={field}>
                    <button
                      type="button"
                      className={"mod-" + field}
                      title={mod[field] || `Click to edit ${field}`}
                      onClick={() => setEditing({ id: mod.id, field })}
                    >
                      {mod[field] || <span className="placeholder">{`Click to add ${field}...`}</span>}
                    </button>
                  </td>
                ))}
                <td>
                  <input
                    type="checkbox"
                    aria-label="Enabled"
                    checked={mod.enabled}
                    onChange={() => {
                      const changed = edit(mod.id, { enabled: !mod.enabled });
                      if (changed) save(changed);
                    }}
                  />
                </td>
                <td>
                  <button type="button" className="delete" title="Delete search mod" onClick={() => void remove(mod)}>
                    ✕
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {open && editing && (
        <FieldEditor
          mod={open}
          field={editing.field}
          onClose={() => setEditing(null)}
          onTake={(text) => {
            const changed = edit(open.id, { [editing.field]: text });
            if (changed) window.setTimeout(() => save(changed), 10);
          }}
        />
      )}
    </Section>
  );
}
