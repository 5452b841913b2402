// The "Realms" tab: the list of realms (cards with the default mark and
// deletion) and, in form mode, the realm editor. Every change goes through
// the realm commands; the tab keeps only what it shows.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { appDataDir, join } from "@vantrel/shell/path";
import {
  deleteRealm,
  getAllRealms,
  getUserSettings,
  loadCustomThemes,
  setDefaultRealm,
  type JsonObject,
  type Realm,
} from "../contract/commands";
import { confirmWarning } from "../page/dialogs";
import { assetUrl } from "../page/paths";
import { RealmEditor } from "./realms_editor";
import { cardLine, shortDescription, successReply } from "./realms_model";
import "./realms.css";

function RealmCard(props: {
  realm: Realm;
  isDefault: boolean;
  onOpen: () => void;
  onDefault: (on: boolean) => void;
  onDelete: () => void;
}): ReactNode {
  const { realm } = props;
  return (
    <li className="realm-card" onClick={props.onOpen}>
      {realm.icon ? (
        <img className="realm-card-icon" src={assetUrl(realm.icon)} alt="" />
      ) : (
        <span className="realm-card-icon letter">{realm.name.slice(0, 1).toUpperCase()}</span>
      )}
      <span className="realm-card-text">
        <span className="realm-card-name">{realm.name}</span>
        {realm.description && <span className="realm-card-description">{shortDescription(realm.description)}</span>}
        <span className="realm-card-line">{cardLine(realm)}</span>
      </span>
      <label className="realm-default" onClick={(e) => e.stopPropagation()}>
        <input type="checkbox" checked={props.isDefault} onChange={(e) => props.onDefault(e.target.checked)} />
        Set as default
      </label>
      <button
        type="button"
        className="delete-realm"
        title="Delete realm"
        onClick={(e) => {
          e.stopPropagation();
          props.onDelete();
        }}
      >
        ✕
      </button>
    </li>
  );
}

export function RealmsTab(): ReactNode {
  const [mode, setMode] = useState<"list" | "form">("list");
  const [realms, setRealms] = useState<Realm[]>([]);
  const [themes, setThemes] = useState<JsonObject[]>([]);
  const [editing, setEditing] = useState<Realm | null>(null);
  const [defaultRealm, setDefault] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [iconFolder, setIconFolder] = useState("");

  const load = useCallback(async () => {
    setLoading(true);
    const folder = await appDataDir().then(
      (dir) => join(dir, ".app-icons"),
      () => "",
    );
    setIconFolder(folder);
    const [realmReply, themeReply] = await Promise.allSettled([getAllRealms(), loadCustomThemes()]);
    const realmList = realmReply.status === "fulfilled" ? successReply(realmReply.value)?.realms : null;
    if (Array.isArray(realmList)) setRealms(realmList as Realm[]);
    const themeList = themeReply.status === "fulfilled" ? successReply(themeReply.value)?.themes : null;
    if (Array.isArray(themeList)) setThemes(themeList as JsonObject[]);
    const settings = await getUserSettings().catch(() => null);
    if (settings && typeof settings === "object" && "defaultRealm" in settings) {
      setDefault(typeof settings.defaultRealm === "string" ? settings.defaultRealm : null);
    }
    setLoading(false);
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const open = (realm: Realm | null) => {
    setEditing(realm);
    setMode("form");
  };
  const back = () => {
    setEditing(null);
    setMode("list");
    void load();
  };
  const markDefault = (realmId: string, on: boolean) => {
    const chosen = on ? realmId : null;
    void setDefaultRealm({ realmId: chosen })
      .catch(() => null)
      .then(() => setDefault(chosen));
  };
  const remove = async (realm: Realm) => {
    const sure = await confirmWarning("Vantrel", `Delete "${realm.name}"?`, { ok: "Delete", cancel: "Cancel" });
    if (!sure || successReply(await deleteRealm({ realmId: realm.realm_id }).catch(() => null)) === null) return;
    setRealms((now) => now.filter((r) => r.realm_id !== realm.realm_id));
    if (realm.realm_id === defaultRealm) {
      setDefault(null);
      void setDefaultRealm({ realmId: null }).catch(() => null);
    }
  };

  const title = mode === "list" ? "Vantrel Realms" : editing ? "Editing: " + editing.name : "New Realm";
  return (
    <div className="realms">
      <div className="realms-header">
        {mode === "form" && (
          <button type="button" className="realms-back" title="Back to realms" onClick={back}>
            ←
          </button>
        )}
        <h3>{title}</h3>
        {mode === "list" && (
          <button type="button" className="create-realm" onClick={() => open(null)}>
            + Create Realm
          </button>
        )}
      </div>
      {loading && mode === "list" ? (
        <p className="realms-loading">Loading...</p>
      ) : mode === "form" ? (
        <RealmEditor
          realm={editing}
          themes={themes}
          iconFolder={iconFolder}
          onBack={back}
          onCreated={(realm) => setRealms((now) => [...now, realm])}
          onChanged={(realmId, fields) => setRealms((now) => now.map((r) => (r.realm_id === realmId ? { ...r, ...fields } : r)))}
        />
      ) : realms.length === 0 ? (
        <p className="no-realms">No realms yet. Create one to organize your Vantrel experience.</p>
      ) : (
        <ul className="realm-list">
          {realms.map((realm) => (
            <RealmCard
              key={realm.realm_id}
              realm={realm}
              isDefault={realm.realm_id === defaultRealm}
              onOpen={() => open(realm)}
              onDefault={(on) => markDefault(realm.realm_id, on)}
              onDelete={() => void remove(realm)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
