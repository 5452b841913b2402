// The realm editor of the Realms tab: icon, name, description, context and
// theme, the search that adds items (with the four bulk-add entries), and
// the realm's items, of which a long list draws only the rows in view. A
// new realm is created when its first item is added.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { invoke } from "@vantrel/shell/core";
import {
  addFolderWithChildrenToRealm,
  addRealmItem,
  bulkAddRealmItems,
  createRealm,
  deleteRealmIcon,
  getRealmItems,
  removeRealmItem,
  saveRealmIcon,
  setRealmBulkFlag,
  updateRealm,
  vantrelSearch,
  type JsonObject,
  type Realm,
  type RealmItem,
} from "../contract/commands";
import { showError } from "../page/dialogs";
import { assetUrl } from "../page/paths";
import { BuiltinIcon } from "../launcher/builtin_icon";
import { RowIcon } from "../launcher/row_icon";
import { RealmContextDialog } from "./realms_context";
import {
  addItemArgs,
  BULK_ENTRIES,
  bulkMatches,
  drawnRows,
  FLAG_OF_KIND,
  isBulk,
  isExitCommand,
  ITEM_ROW_PX,
  resultLine,
  successReply,
  type Result,
} from "./realms_model";

export const SEARCH_DELAY_MS = 250;
const SHOWN_RESULTS = 8;
const UNMEASURED_HEIGHT = 400;
export const SEARCH_PLACEHOLDER = 'Search for items to add... (press "/" to focus)';
const NAME_REQUIRED = "Name required to add items";
const MISSING_INFO = "Missing Realm info. Please give the Realm a name and add at least one item";
const CANNOT_REMOVE = "Commands to exit the Realm cannot be removed.";

const ok = (reply: unknown) => successReply(reply) !== null;
const str = (value: unknown) => (typeof value === "string" ? value : "");

export interface EditorProps {
  realm: Realm | null;
  themes: JsonObject[];
  iconFolder: string;
  onCreated: (realm: Realm) => void;
  onChanged: (realmId: string, fields: Partial<Realm>) => void;
  onBack: () => void;
}

function ItemIcon({ item, iconFolder }: { item: RealmItem; iconFolder: string }): ReactNode {
  const icon = str(item.icon);
  if (item.kind === "Superlink" || (item.kind === "Command" && item.origin === "user")) {
    return icon ? (
      <img className="item-icon" alt="" width={24} height={24} src={icon.startsWith("data:") ? icon : assetUrl(icon)} />
    ) : (
      <BuiltinIcon icon="icon2.webp" />
    );
  }
  return <RowIcon item={{ ...item, bundleID: item.bundle_id ?? null }} kind={item.kind} iconFolder={iconFolder} />;
}

function ItemRow({ item, iconFolder, onRemove }: { item: RealmItem; iconFolder: string; onRemove: () => void }): ReactNode {
  const extra = item as RealmItem & { location?: string | null; children_count?: number };
  const fileLike = item.kind === "File" || item.kind === "dir";
  const children = item.kind === "dir" && Number(extra.children_count) > 0 ? ` · +${extra.children_count} files` : "";
  return (
    <li className="realm-item" style={{ height: ITEM_ROW_PX }}>
      <ItemIcon item={item} iconFolder={iconFolder} />
      <span className="realm-item-text">
        <span className="realm-item-name">{item.alias || item.name}</span>
        {fileLike && <span className="realm-item-path">{(extra.location || item.path || "") + children}</span>}
      </span>
      <span className="realm-item-kind">{item.kind === "dir" ? "Folder" : item.kind}</span>
      <button type="button" className="remove-item" title="Remove from realm" onClick={onRemove}>
        ✕
      </button>
    </li>
  );
}

// The items, drawn whole up to 50; beyond, only the rows in view.
function ItemList({
  items,
  iconFolder,
  onRemove,
}: {
  items: RealmItem[];
  iconFolder: string;
  onRemove: (item: RealmItem) => void;
}): ReactNode {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(UNMEASURED_HEIGHT);
  useEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => element.clientHeight > 0 && setHeight(element.clientHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const [start, end] = drawnRows(items.length, scrollTop, height);
  const rows = items
    .slice(start, end)
    .map((item) => <ItemRow key={item.item_id} item={item} iconFolder={iconFolder} onRemove={() => onRemove(item)} />);
  return (
    <div className="realm-items" ref={box} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      {end - start < items.length ? (
        <div className="realm-items-space" style={{ height: items.length * ITEM_ROW_PX }}>
          <ul style={{ top: start * ITEM_ROW_PX }}>{rows}</ul>
        </div>
      ) : (
        <ul>{rows}</ul>
      )}
    </div>
  );
}

async function chooseImage(): Promise<string | null> {
  try {
    const chosen = await invoke<string | null>("plugin:dialog|open", {
      multiple: false,
      directory: false,
      filters: [{ name: "Images", extensions: ["png", "webp", "jpeg", "jpg"] }],
    });
    return typeof chosen === "string" && chosen ? chosen : null;
  } catch {
    return null;
  }
}

const isTextField = (element: Element | null) =>
  !!element && (element.tagName === "INPUT" || element.tagName === "TEXTAREA" || (element as HTMLElement).isContentEditable);

export function RealmEditor(props: EditorProps): ReactNode {
  const { realm, themes, iconFolder } = props;
  const [name, setName] = useState(realm?.name ?? "");
  const [description, setDescription] = useState(realm?.description ?? "");
  const [icon, setIcon] = useState<string | null>(realm?.icon || null);
  const [themeId, setThemeId] = useState(realm?.theme_id ?? "");
  const [realmId, setRealmId] = useState<string | null>(realm?.realm_id ?? null);
  const [saved, setSaved] = useState(realm !== null);
  const openedForExisting = useRef(realm !== null).current;
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<Result[]>([...BULK_ENTRIES]);
  const [highlight, setHighlight] = useState(0);
  const [listOpen, setListOpen] = useState(false);
  const [searching, setSearching] = useState(false);
  const [items, setItems] = useState<RealmItem[]>([]);
  const [nameError, setNameError] = useState(false);
  const [folder, setFolder] = useState<JsonObject | null>(null);
  const [contextOpen, setContextOpen] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const searchArea = useRef<HTMLDivElement>(null);
  // The realm's id as the latest step set it, for steps that follow at once.
  const idRef = useRef(realmId);
  const searchNo = useRef(0);

  const reload = useCallback(async (id: string) => {
    const reply = await getRealmItems({ realmId: id }).catch(() => null);
    if (reply && reply.success === true && Array.isArray(reply.items)) setItems(reply.items);
  }, []);
  useEffect(() => {
    if (realm) void reload(realm.realm_id);
  }, [realm, reload]);

  // The search: the bulk entries for an empty text, else after a pause.
  useEffect(() => {
    if (query === "") {
      setResults([...BULK_ENTRIES]);
      setSearching(false);
      return;
    }
    const no = ++searchNo.current;
    const timer = window.setTimeout(() => {
      setSearching(true);
      vantrelSearch({ searchQuery: { query, with_soulver_active: false }, global: true })
        .then(
          (reply) => {
            if (no !== searchNo.current) return;
            const rows = reply && Array.isArray(reply.data) ? reply.data : [];
            const found = rows.map((row) => row?.item).filter((item): item is JsonObject => !!item && typeof item === "object");
            setResults([...bulkMatches(query), ...found]);
            setHighlight(0);
            if (document.activeElement === searchField.current) setListOpen(true);
          },
          () => no === searchNo.current && setResults([]),
        )
        .finally(() => no === searchNo.current && setSearching(false));
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [query]);

  const update = (fields: { name?: string | null; description?: string | null; icon?: string | null; themeId?: string | null }) => {
    const id = idRef.current;
    if (!id) return Promise.resolve(false);
    return updateRealm({
      realmId: id,
      name: null,
      description,
      icon: icon ?? null,
      themeId: themeId || null,
      ...fields,
      shortcut: null,
    }).then(ok, () => false);
  };

  const saveNameAndDescription = async () => {
    if (!openedForExisting || !idRef.current) return;
    const newName = name.trim() || null;
    const newDescription = description.trim() || null;
    if (await update({ name: newName, description: newDescription })) {
      props.onChanged(idRef.current, { ...(newName ? { name: newName } : {}), description: newDescription });
    }
  };

  const pickIcon = async () => {
    const id = idRef.current;
    if (!saved || !id) return;
    const file = await chooseImage();
    if (!file) return;
    const reply = await saveRealmIcon({ sourcePath: file, realmId: id }).catch(() => null);
    const path = reply && reply.success === true && typeof reply.path === "string" ? reply.path : null;
    if (!path) return;
    setIcon(path);
    if (await update({ icon: path })) props.onChanged(id, { icon: path });
  };
  const clearIcon = async () => {
    const id = idRef.current;
    if (!id || !ok(await deleteRealmIcon({ realmId: id }).catch(() => null))) return;
    setIcon(null);
    if (await update({ icon: "" })) props.onChanged(id, { icon: "" });
  };

  const changeTheme = async (value: string) => {
    setThemeId(value);
    const id = idRef.current;
    if (id && (await update({ themeId: value || null }))) props.onChanged(id, { theme_id: value || null });
  };

  const refuseName = () => {
    setNameError(true);
    nameField.current?.focus();
  };

  // The realm's id, creating the realm first when it does not exist yet.
  const ensureRealm = async (): Promise<string | null> => {
    if (saved && idRef.current) return idRef.current;
    if (name.trim() === "") {
      refuseName();
      return null;
    }
    const reply = await createRealm({
      realmId: null,
      name: name.trim(),
      description: description.trim() || null,
      icon: null,
      themeId: themeId || null,
    }).catch(() => null);
    if (!reply || reply.success !== true || !reply.realm) {
      refuseName();
      return null;
    }
    idRef.current = reply.realm.realm_id;
    setRealmId(reply.realm.realm_id);
    setSaved(true);
    props.onCreated(reply.realm);
    return reply.realm.realm_id;
  };

  const clearSearch = () => {
    setQuery("");
    setListOpen(false);
  };

  const addPlain = async (id: string, item: JsonObject) => {
    if (ok(await addRealmItem(addItemArgs(id, item)).catch(() => null))) await reload(id);
  };

  const pick = async (result: Result | undefined) => {
    if (!result) return;
    const id = await ensureRealm();
    if (!id) return;
    if (isBulk(result)) {
      clearSearch();
      if (!ok(await bulkAddRealmItems({ realmId: id, kind: result.bulkKind }).catch(() => null))) return;
      await setRealmBulkFlag({ realmId: id, flag: FLAG_OF_KIND[result.bulkKind], value: true }).catch(() => null);
      await reload(id);
      return;
    }
    if (result.kind === "dir") {
      setFolder(result);
      return;
    }
    clearSearch();
    await addPlain(id, result);
  };

  const answerFolder = async (withContents: boolean) => {
    const chosen = folder;
    const id = idRef.current;
    setFolder(null);
    clearSearch();
    if (!chosen || !id) return;
    if (!withContents) {
      await addPlain(id, chosen);
      return;
    }
    const reply = await addFolderWithChildrenToRealm({
      realmId: id,
      folderPath: str(chosen.path) || str(chosen.location),
      folderName: str(chosen.name),
      folderIcon: str(chosen.icon) || null,
    }).catch(() => null);
    if (ok(reply)) await reload(id);
  };

  const remove = async (item: RealmItem) => {
    const id = idRef.current;
    if (isExitCommand(item)) {
      showError("Vantrel", CANNOT_REMOVE);
      return;
    }
    if (id && ok(await removeRealmItem({ realmId: id, itemId: item.item_id }).catch(() => null))) {
      setItems((now) => now.filter((i) => i.item_id !== item.item_id));
    }
  };

  // "/" reaches the search; Escape closes what is open, else leaves the form.
  const state = useRef({ contextOpen, folder, listOpen, onBack: props.onBack });
  state.current = { contextOpen, folder, listOpen, onBack: props.onBack };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = state.current;
      if (event.key === "/" && !event.metaKey && !event.ctrlKey && !isTextField(document.activeElement)) {
        event.preventDefault();
        searchField.current?.focus();
      } else if (event.key === "Escape" && !now.contextOpen) {
        if (now.folder) setFolder(null);
        else if (now.listOpen) {
          setListOpen(false);
          searchField.current?.blur();
        } else now.onBack();
      }
    };
    const onPress = (event: MouseEvent) => {
      if (searchArea.current && !searchArea.current.contains(event.target as Node)) setListOpen(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPress);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPress);
    };
  }, []);

  const shown = results.slice(0, SHOWN_RESULTS);
  const onSearchKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (shown.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((at) => (at + step + shown.length) % shown.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      void pick(shown[Math.min(highlight, shown.length - 1)]);
    } else if (event.key === "Escape") {
      event.stopPropagation();
      setListOpen(false);
      setQuery("");
      event.currentTarget.blur();
    }
  };

  return (
    <div className="realm-editor">
      <div className="realm-field">
        <span className="realm-label">Icon</span>
        <button
          type="button"
          className={"realm-icon-picker" + (saved ? "" : " disabled")}
          disabled={!saved}
          title={saved ? "Click to upload icon" : "Save the realm first to add an icon"}
          onClick={() => void pickIcon()}
        >
          {icon ? <img src={assetUrl(icon)} alt="Realm icon" /> : "+"}
        </button>
        {!saved && <span className="realm-hint">Add a name and at least 1 item first</span>}
        {saved && icon && (
          <button type="button" className="clear-icon" onClick={() => void clearIcon()}>
            Clear
          </button>
        )}
      </div>
      <label className="realm-field">
        <span className="realm-label">Name</span>
        <input
          ref={nameField}
          type="text"
          className={"realm-name" + (nameError ? " invalid" : "")}
          placeholder="Enter realm name..."
          autoFocus={!realm?.name}
          value={name}
          aria-invalid={nameError}
          onChange={(e) => {
            setName(e.target.value);
            setNameError(false);
          }}
          onBlur={() => void saveNameAndDescription()}
        />
        {nameError && <span className="realm-error">{NAME_REQUIRED}</span>}
      </label>
      <label className="realm-field">
        <span className="realm-label">Description</span>
        <input
          type="text"
          className="realm-description"
          placeholder="Optional description..."
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          onBlur={() => void saveNameAndDescription()}
        />
      </label>
      <div className="realm-field">
        <span className="realm-label">Context</span>
        <button
          type="button"
          className="realm-context-button"
          title={realmId ? "Manage realm context and sync" : "Save the realm first to configure context"}
          onClick={() => (saved && realmId ? setContextOpen(true) : showError("Vantrel", MISSING_INFO))}
        >
          {"+\u0020\u00a0Set Realm Context"}
        </button>
      </div>
      <label className="realm-field">
        <span className="realm-label">Theme</span>
        <select className="realm-theme" value={themeId} onChange={(e) => void changeTheme(e.target.value)}>
          <option value="">None</option>
          {themes.map((theme) => (
            <option key={String(theme.id)} value={String(theme.id)}>
              {String(theme.name ?? "")}
            </option>
          ))}
        </select>
      </label>
      <div className="realm-field realm-search" ref={searchArea}>
        <span className="realm-label">Add Items</span>
        <input
          ref={searchField}
          type="text"
          className="realm-search-field"
          placeholder={SEARCH_PLACEHOLDER}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onSearchKey}
          onFocus={() => {
            if (results.length === 0) setResults([...BULK_ENTRIES]);
            setListOpen(true);
          }}
        />
        {listOpen && (
          <ul className={"realm-results" + (searching ? " searching" : "")} role="listbox">
            {shown.map((result, i) => (
              <li
                key={String(result.id ?? "") + ":" + i}
                role="option"
                aria-selected={i === highlight}
                className={i === highlight ? "highlighted" : ""}
                onMouseDown={(e) => {
                  e.preventDefault();
                  void pick(result);
                }}
              >
                <span className="result-icon">
                  {isBulk(result) ? "⚡" : <span className="row-mark">{str(result.kind).slice(0, 1).toUpperCase()}</span>}
                </span>
                <span className="result-text">
                  <span className="result-name">{str(result.name)}</span>
                  <span className="result-line">{resultLine(result)}</span>
                </span>
                {isBulk(result) && <span className="result-badge">Add All Items</span>}
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="realm-field">
        <span className="realm-label">{items.length > 0 ? `Items in Realm (${items.length})` : "Items in Realm"}</span>
        {items.length === 0 ? (
          <p className="no-items">No items yet. Search above to add items to this realm.</p>
        ) : (
          <ItemList items={items} iconFolder={iconFolder} onRemove={(item) => void remove(item)} />
        )}
      </div>
      {folder && (
        <div className="modal-overlay">
          <div className="modal folder-question" role="dialog">
            <h4>{`Add "${str(folder.name)}" to realm`}</h4>
            <p>Would you like to include all items inside this folder?</p>
            <div className="form-buttons">
              <button type="button" onClick={() => void answerFolder(false)}>
                Folder Only
              </button>
              <button type="button" onClick={() => void answerFolder(true)}>
                Include Contents
              </button>
            </div>
          </div>
        </div>
      )}
      {contextOpen && realmId && <RealmContextDialog realmId={realmId} iconFolder={iconFolder} onClose={() => setContextOpen(false)} />}
    </div>
  );
}
