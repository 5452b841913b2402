// The "Filetools" tab: per file extension (or "folder", or a kind of media)
// up to five applications the launcher offers for opening such files. The
// whole table is written to filetools.json after every change.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { readFiletools, writeFiletools } from "../../contract/commands";
import { Section } from "../controls";
import { AppPicker, iconSource, useApplications, type AppEntry } from "./apps";
import { confirmWarning, showError } from "../../page/dialogs";
import { makeReorderable } from "./reorder";

export const MAX_TOOLS = 5;

export interface ToolApp {
  name: string;
  id: string;
  path: string;
  order: number;
}

export interface ToolRow {
  key: string; // the page's own row identity
  ext: string;
  enabled: boolean;
  createdAt: number;
  apps: ToolApp[];
}

let nextKey = 0;
const rowKey = () => `row-${++nextKey}`;

const field = (value: unknown, key: string): unknown =>
  value && typeof value === "object" ? (value as Record<string, unknown>)[key] : undefined;
const text = (value: unknown) => (typeof value === "string" ? value : "");

// The rows of filetools.json's object, newest first.
export function rowsFromFile(stored: unknown): ToolRow[] {
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return [];
  const rows = Object.entries(stored as Record<string, unknown>).map(([ext, entry]): ToolRow => {
    const apps = Array.isArray(field(entry, "apps")) ? (field(entry, "apps") as unknown[]) : [];
    const createdAt = field(entry, "createdAt");
    return {
      key: rowKey(),
      ext,
      enabled: field(entry, "enabled") !== false,
      createdAt: typeof createdAt === "number" ? createdAt : 0,
      apps: apps
        .map((app) => {
          const order = field(app, "order");
          return {
            name: text(field(app, "name")),
            id: text(field(app, "id")),
            path: text(field(app, "path")),
            order: typeof order === "number" ? order : 0,
          };
        })
        .sort((a, b) => a.order - b.order),
    };
  });
  return rows.sort((a, b) => b.createdAt - a.createdAt);
}

// The object filetools.json holds: one member per row with an extension.
export function fileFromRows(rows: ToolRow[]): Record<string, unknown> {
  const file: Record<string, unknown> = {};
  for (const row of rows) {
    const ext = row.ext.trim();
    if (!ext) continue;
    file[ext] = {
      enabled: row.enabled,
      createdAt: row.createdAt,
      apps: row.apps.map((app, order) => ({ name: app.name, id: app.id, order, path: app.path })),
    };
  }
  return file;
}

function ToolIcons(props: {
  row: ToolRow;
  iconOf: (app: ToolApp) => string;
  onRemove: (app: ToolApp) => void;
  onReorder: (ids: string[]) => void;
}): ReactNode {
  const strip = useRef<HTMLDivElement>(null);
  const reorder = useRef(props.onReorder);
  reorder.current = props.onReorder;
  useEffect(() => {
    if (!strip.current || props.row.apps.length < 2) return;
    return makeReorderable(strip.current, { direction: "horizontal", onReorder: (ids) => reorder.current(ids) });
  }, [props.row.apps.length]);
  return (
    <div className="tool-apps" ref={strip}>
      {props.row.apps.map((app) => (
        <span key={app.id} className="tool-app" data-id={app.id} title={app.name}>
          <img alt={app.name} src={props.iconOf(app)} />
          <button type="button" className="remove-tool" aria-label={`Remove ${app.name}`} onClick={() => props.onRemove(app)}>
            ✕
          </button>
        </span>
      ))}
    </div>
  );
}

export function FiletoolsTab(): ReactNode {
  const [rows, setRows] = useState<ToolRow[] | null>(null);
  const [picking, setPicking] = useState<string | null>(null); // the row key
  const { apps, iconFolder } = useApplications();
  const current = useRef<ToolRow[]>([]);
  const extFields = useRef(new Map<string, HTMLInputElement>());
  const focusKey = useRef<string | null>(null);

  useEffect(() => {
    let live = true;
    readFiletools().then(
      (stored) => {
        if (!live) return;
        current.current = rowsFromFile(stored);
        setRows(current.current);
      },
      () => live && setRows([]),
    );
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    if (focusKey.current) extFields.current.get(focusKey.current)?.focus();
    focusKey.current = null;
  });

  const show = (next: ToolRow[]) => {
    current.current = next;
    setRows(next);
  };
  const write = (next: ToolRow[]) => {
    show(next);
    writeFiletools({ data: fileFromRows(next) }).then(
      (reply) => reply.success !== true && console.error("Failed to write filetools:", reply),
      (e: unknown) => console.error("Failed to write filetools:", e),
    );
  };
  const changeRow = (key: string, change: (row: ToolRow) => ToolRow) => current.current.map((row) => (row.key === key ? change(row) : row));

  const add = () => {
    const row: ToolRow = { key: rowKey(), ext: "", enabled: true, createdAt: Date.now(), apps: [] };
    focusKey.current = row.key;
    show([row, ...current.current]);
  };
  const commitExt = (row: ToolRow) => {
    const ext = row.ext.trim();
    if (!ext) return;
    if (current.current.some((other) => other.key !== row.key && other.ext.trim() === ext)) {
      show(changeRow(row.key, (r) => ({ ...r, ext: "" })));
      showError("Duplicate Extension", `A filetool for ".${ext}" already exists.`);
      return;
    }
    write(current.current);
  };
  const addApp = (key: string, app: AppEntry) => {
    write(
      changeRow(key, (row) => {
        if (row.apps.length >= MAX_TOOLS || row.apps.some((a) => a.id === app.bundleId)) return row;
        return { ...row, apps: [...row.apps, { name: app.name, id: app.bundleId, path: app.path, order: row.apps.length }] };
      }),
    );
  };
  const removeRow = async (row: ToolRow) => {
    const ext = row.ext.trim();
    if (ext && !(await confirmWarning("Delete these tools?", `Are you sure you want to delete the filetools for "${ext}"?`))) {
      return;
    }
    write(current.current.filter((r) => r.key !== row.key));
  };
  const iconOf = (app: ToolApp) => {
    const known = apps.find((a) => a.bundleId === app.id);
    return iconSource(known ? known.icon : `${iconFolder}/${app.id}.webp`);
  };

  if (rows === null) return <p className="loading">Loading filetools...</p>;
  const pickingRow = rows.find((r) => r.key === picking);
  return (
    <Section title="Manage Filetools">
      <button type="button" className="add-button" onClick={add}>
        + Add Filetools
      </button>
      <p className="setting-description">
        Cycle through your filetools in Vantrel using the right-hand Option (⌥) key.
        <br />
        Enter extensions without the dot (e.g. pdf). Use "folder" for folders, "IMAGE" for all images and "VIDEO" for all videos.
      </p>
      {rows.length === 0 ? (
        <p className="empty">No filetools configured yet. Click "+ Add Filetools" to get started.</p>
      ) : (
        <table className="filetools">
          <thead>
            <tr>
              <th>Extension</th>
              <th>Apps</th>
              <th>Enabled</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key}>
                <td>
                  <input
                    type="text"
                    className="tool-ext"
                    aria-label="Extension"
                    placeholder="e.g. pdf"
                    value={row.ext}
                    ref={(el) => void (el ? extFields.current.set(row.key, el) : extFields.current.delete(row.key))}
                    onChange={(e) => show(changeRow(row.key, (r) => ({ ...r, ext: e.target.value })))}
                    onBlur={() => commitExt(current.current.find((r) => r.key === row.key) ?? row)}
                    onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
                  />
                </td>
                <td>
                  <ToolIcons
                    row={row}
                    iconOf={iconOf}
                    onRemove={(app) =>
                      write(
                        changeRow(row.key, (r) => ({
                          ...r,
                          apps: r.apps.filter((a) => a.id !== app.id).map((a, order) => ({ ...a, order })),
                        })),
                      )
                    }
                    onReorder={(ids) =>
                      write(
                        changeRow(row.key, (r) => ({
                          ...r,
                          apps: ids
                            .map((id) => r.apps.find((a) => a.id === id))
                            .filter((a): a is ToolApp => !!a)
                            .map((a, order) => ({ ...a, order })),
                        })),
                      )
                    }
                  />
                  {row.apps.length < MAX_TOOLS && (
                    <button type="button" className="add-tool" aria-label="Add app" onClick={() => setPicking(row.key)}>
                      +
                    </button>
                  )}
                </td>
                <td>
                  <input
                    type="checkbox"
                    aria-label="Enabled"
                    checked={row.enabled}
                    onChange={() => write(changeRow(row.key, (r) => ({ ...r, enabled: !r.enabled })))}
                  />
                </td>
                <td>
                  <button type="button" className="delete" aria-label="Delete filetools" onClick={() => void removeRow(row)}>
                    ✕
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {pickingRow && (
        <AppPicker
          title="Add App"
          apps={apps.filter((a) => !pickingRow.apps.some((t) => t.id === a.bundleId))}
          onClose={() => setPicking(null)}
          onPick={(app) => addApp(pickingRow.key, app)}
        />
      )}
    </Section>
  );
}
