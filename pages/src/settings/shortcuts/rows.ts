// The rows of the Shortcuts tab: the built-in bindings, the installed
// applications, the custom commands and the realms, with the saved bindings
// of keybindings.json laid over them.
import type { Style } from "./accelerators";

export type Category = "vantrel" | "app" | "cmd" | "realm";

export interface Row {
  name: string;
  accel: string;
  ambi: boolean;
  global: boolean;
  style: Style;
  displayName: string;
  id?: unknown;
  category: Category;
  bundleId?: string;
  commandId?: string;
  realmId?: string;
  icon?: string | null;
  iconPath?: string | null;
  [key: string]: unknown;
}

export type Rows = Record<string, Row>;

const OWN_BUNDLE_ID = "com.vantrel.macos";
const first = (value: unknown): string | undefined =>
  Array.isArray(value) ? (typeof value[0] === "string" ? value[0] : undefined) : typeof value === "string" ? value : undefined;

function userRow(name: string, displayName: string, id: string, category: Category): Row {
  return { name, accel: "", ambi: true, global: true, style: "combo", displayName, id, category };
}

export interface Sources {
  keybindings: unknown;
  applications: unknown;
  commands: unknown;
  realms: unknown;
  // The asset address of an application's icon by bundle identifier.
  appIcon: (bundleId: string) => string;
}

export function buildRows(sources: Sources): Rows {
  const rows: Rows = {};
  for (const app of Array.isArray(sources.applications) ? sources.applications : []) {
    const name = first((app as { name?: unknown })?.name);
    const bundleId = first((app as { bundleID?: unknown })?.bundleID);
    if (!name || name === "Vantrel" || name === "iCloud Drive" || !bundleId || bundleId === OWN_BUNDLE_ID) continue;
    rows[`app:${bundleId}`] = { ...userRow(`app:${bundleId}`, name, bundleId, "app"), bundleId, icon: sources.appIcon(bundleId) };
  }
  for (const command of Array.isArray(sources.commands) ? sources.commands : []) {
    const c = command as { id?: unknown; name?: unknown; icon?: unknown; iconPath?: unknown };
    if (c?.id === undefined || c.id === null || c.id === "") continue;
    const id = String(c.id);
    const display = typeof c.name === "string" && c.name ? c.name : id;
    const iconPath = typeof c.iconPath === "string" ? c.iconPath : typeof c.icon === "string" ? c.icon : null;
    rows[`cmd:${id}`] = { ...userRow(`cmd:${id}`, display, id, "cmd"), commandId: id, iconPath };
  }
  for (const realm of Array.isArray(sources.realms) ? sources.realms : []) {
    const r = realm as { realm_id?: unknown; name?: unknown; icon?: unknown };
    if (typeof r?.realm_id !== "string") continue;
    const display = typeof r.name === "string" ? r.name : r.realm_id;
    rows[`realm:${r.realm_id}`] = {
      ...userRow(`realm:${r.realm_id}`, display, r.realm_id, "realm"),
      realmId: r.realm_id,
      icon: typeof r.icon === "string" ? r.icon : null,
    };
  }
  const saved =
    sources.keybindings && typeof sources.keybindings === "object" && !Array.isArray(sources.keybindings)
      ? (sources.keybindings as Record<string, unknown>)
      : {};
  for (const [name, value] of Object.entries(saved)) {
    if (!value || typeof value !== "object" || Array.isArray(value)) continue;
    const entry = value as Partial<Row>;
    const category: Category = name.startsWith("app:")
      ? "app"
      : name.startsWith("cmd:")
        ? "cmd"
        : name.startsWith("realm:")
          ? "realm"
          : "vantrel";
    const generated = rows[name];
    const merged: Row = {
      ...(generated ?? { name, accel: "", ambi: true, global: true, style: "combo", displayName: name }),
      ...entry,
      name,
      category,
      accel: typeof entry.accel === "string" ? entry.accel : "",
      ambi: entry.ambi !== false,
      global: entry.global !== false,
      style: (typeof entry.style === "string" ? entry.style : "combo") as Style,
      displayName: typeof entry.displayName === "string" ? entry.displayName : (generated?.displayName ?? name),
    };
    // The generated icon stays unless a saved application entry has one.
    if (generated) {
      merged.icon = category === "app" && typeof entry.icon === "string" && entry.icon ? entry.icon : generated.icon;
      merged.iconPath = generated.iconPath;
    }
    rows[name] = merged;
  }
  return rows;
}

const RANK: Record<Category, number> = { vantrel: 0, app: 1, cmd: 2, realm: 3 };

// Built-ins by id, then applications, then commands, then realms (placed
// last: nothing else gives them a place), each by display name.
export function orderRows(rows: Row[]): Row[] {
  return [...rows].sort((a, b) => {
    if (a.category !== b.category) return RANK[a.category] - RANK[b.category];
    if (a.category === "vantrel") {
      const d = Number(a.id ?? Infinity) - Number(b.id ?? Infinity);
      if (d) return d;
    }
    return a.displayName.localeCompare(b.displayName);
  });
}

export type StyleFilter = "everything" | Style;

export function visibleRows(rows: Rows, search: string, filter: StyleFilter): Row[] {
  const needle = search.toLowerCase();
  return orderRows(
    Object.values(rows).filter(
      (row) => row.displayName.toLowerCase().includes(needle) && (filter === "everything" || (row.style === filter && row.accel !== "")),
    ),
  );
}
