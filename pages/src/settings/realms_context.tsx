// The realm context dialog: the applications and websites that activate a
// realm, and the four sync flags that keep it holding every item of a kind.
// Each change goes to the realm commands; the rows change once they agree.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import {
  addRealmTrigger,
  bulkAddRealmItems,
  getAllApplicationsOnSystem,
  getRealmBulkFlags,
  getRealmTriggers,
  removeRealmTrigger,
  setRealmBulkFlag,
} from "../contract/commands";
import { assetUrl } from "../page/paths";
import { KIND_OF_FLAG, successReply, systemApps, type SyncFlag, type SystemApp } from "./realms_model";

const CLOSING_MS = 150;
export const WEBSITE_PLACEHOLDER = "Enter domain or pattern (*.example.com)";

interface AppTrigger {
  bundleId: string;
  name: string;
  icon: string;
}

type Flags = Record<SyncFlag, boolean>;

const NO_FLAGS: Flags = { allApplications: false, allBookmarks: false, allSuperlinks: false, allCustomCommands: false };

const FLAG_BOXES: [SyncFlag, string][] = [
  ["allApplications", "Sync applications"],
  ["allBookmarks", "Sync bookmarks"],
  ["allSuperlinks", "Sync superlinks"],
  ["allCustomCommands", "Sync custom commands"],
];

// A call whose reply counts only as an object with `success` true.
const succeeded = (call: Promise<unknown>): Promise<boolean> =>
  call.then(
    (reply) => successReply(reply) !== null,
    () => false,
  );

function AppPicker(props: { apps: SystemApp[]; onPick: (app: SystemApp) => void }): ReactNode {
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const lower = text.trim().toLowerCase();
  const shown = lower === "" ? props.apps : props.apps.filter((app) => app.name.toLowerCase().includes(lower));
  const pick = (app: SystemApp | undefined) => {
    if (!app) return;
    props.onPick(app);
    setText("");
    setOpen(false);
    setHighlight(0);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      if (!open) setOpen(true);
      else setHighlight((at) => Math.min(at + 1, shown.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((at) => Math.max(at - 1, 0));
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (open) pick(shown[highlight]);
    } else if (event.key === "Escape" && open) {
      event.stopPropagation();
      setOpen(false);
    }
  };
  return (
    <div className="app-picker">
      <input
        type="text"
        placeholder="Search applications..."
        value={text}
        onKeyDown={onKey}
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
          setHighlight(0);
        }}
      />
      {open && (
        <ul className="app-picker-list" role="listbox">
          {shown.map((app, i) => (
            <li
              key={app.bundleId}
              role="option"
              aria-selected={i === highlight}
              className={i === highlight ? "highlighted" : ""}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(app);
              }}
            >
              <img src={assetUrl(app.icon)} alt="" width={20} height={20} />
              {app.name}
            </li>
          ))}
          {shown.length === 0 && lower !== "" && <li className="no-results">No results found</li>}
        </ul>
      )}
    </div>
  );
}

export function RealmContextDialog(props: { realmId: string; iconFolder: string; onClose: () => void }): ReactNode {
  const { realmId, iconFolder, onClose } = props;
  const [apps, setApps] = useState<SystemApp[]>([]);
  const [appTriggers, setAppTriggers] = useState<AppTrigger[]>([]);
  const [websites, setWebsites] = useState<string[]>([]);
  const [site, setSite] = useState("");
  const [flags, setFlags] = useState<Flags>(NO_FLAGS);
  const [closing, setClosing] = useState(false);
  const closingRef = useRef(false);

  const close = () => {
    if (closingRef.current) return;
    closingRef.current = true;
    setClosing(true);
    window.setTimeout(onClose, CLOSING_MS);
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    let live = true;
    getAllApplicationsOnSystem().then(
      (reply) => live && setApps(systemApps(reply, iconFolder)),
      () => {},
    );
    getRealmTriggers({ realmId }).then(
      (reply) => {
        const triggers = successReply(reply)?.triggers;
        if (!live || !Array.isArray(triggers)) return;
        const values = (kind: string) =>
          triggers.filter((t) => t && t.trigger_kind === kind && typeof t.trigger_value === "string").map((t) => t.trigger_value as string);
        setAppTriggers(values("app").map((bundleId) => ({ bundleId, name: bundleId, icon: "" })));
        setWebsites(values("website"));
      },
      () => {},
    );
    getRealmBulkFlags({ realmId }).then(
      (reply) => {
        const read = successReply(reply)?.flags as Record<string, unknown> | undefined;
        if (!live || !read || typeof read !== "object") return;
        setFlags({
          allApplications: read.all_applications === true,
          allBookmarks: read.all_bookmarks === true,
          allSuperlinks: read.all_superlinks === true,
          allCustomCommands: read.all_custom_commands === true,
        });
      },
      () => {},
    );
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      live = false;
      document.removeEventListener("keydown", onKey);
    };
  }, [realmId, iconFolder]);

  // A trigger known only by its bundle id takes the application's name and icon.
  const shownTriggers = useMemo(
    () =>
      appTriggers.map((trigger) => {
        if (trigger.name !== trigger.bundleId && trigger.icon) return trigger;
        const app = apps.find((a) => a.bundleId === trigger.bundleId);
        return app ? { ...trigger, name: app.name, icon: app.icon } : trigger;
      }),
    [appTriggers, apps],
  );
  const offered = apps.filter((app) => !appTriggers.some((t) => t.bundleId === app.bundleId));

  const addApp = async (app: SystemApp) => {
    if (await succeeded(addRealmTrigger({ realmId, triggerKind: "app", triggerValue: app.bundleId }))) {
      setAppTriggers((now) => [...now, { bundleId: app.bundleId, name: app.name, icon: app.icon }]);
    }
  };
  const removeApp = async (trigger: AppTrigger) => {
    if (await succeeded(removeRealmTrigger({ realmId, triggerKind: "app", triggerValue: trigger.bundleId }))) {
      setAppTriggers((now) => now.filter((t) => t.bundleId !== trigger.bundleId));
    }
  };
  const addSite = async () => {
    const value = site.trim().toLowerCase();
    if (value === "") return;
    if (websites.includes(value)) {
      setSite("");
      return;
    }
    if (await succeeded(addRealmTrigger({ realmId, triggerKind: "website", triggerValue: value }))) {
      setWebsites((now) => (now.includes(value) ? now : [...now, value]));
      setSite("");
    }
  };
  const removeSite = async (value: string) => {
    if (await succeeded(removeRealmTrigger({ realmId, triggerKind: "website", triggerValue: value }))) {
      setWebsites((now) => now.filter((w) => w !== value));
    }
  };
  const changeFlag = async (flag: SyncFlag, value: boolean) => {
    setFlags((now) => ({ ...now, [flag]: value }));
    const stored = succeeded(setRealmBulkFlag({ realmId, flag, value }));
    if (value) bulkAddRealmItems({ realmId, kind: KIND_OF_FLAG[flag] }).catch(() => {});
    if (!(await stored)) setFlags((now) => ({ ...now, [flag]: !value }));
  };

  return (
    <div className={"modal-overlay" + (closing ? " closing" : "")} onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="modal realm-context" role="dialog" aria-label="Realm Context">
        <div className="modal-header">
          <h4>Realm Context</h4>
          <button type="button" className="modal-close" aria-label="Close" onClick={close}>
            ✕
          </button>
        </div>
        <h5>Activate Realm when using these apps</h5>
        <AppPicker apps={offered} onPick={(app) => void addApp(app)} />
        <ul className="app-triggers">
          {shownTriggers.map((trigger) => (
            <li key={trigger.bundleId}>
              {trigger.icon && <img src={assetUrl(trigger.icon)} alt="" width={20} height={20} />}
              <span>{trigger.name}</span>
              <button type="button" aria-label={"Remove " + trigger.name} onClick={() => void removeApp(trigger)}>
                ×
              </button>
            </li>
          ))}
        </ul>
        <h5>Activate Realm when using these websites</h5>
        <div className="tag-field">
          {websites.map((value) => (
            <span key={value} className="tag">
              {value}
              <button type="button" aria-label={"Remove " + value} onClick={() => void removeSite(value)}>
                ×
              </button>
            </span>
          ))}
          <input
            type="text"
            className="website-input"
            placeholder={WEBSITE_PLACEHOLDER}
            value={site}
            onChange={(e) => setSite(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void addSite();
              } else if (e.key === "Backspace" && site === "" && websites.length > 0) {
                void removeSite(websites[websites.length - 1]);
              }
            }}
          />
        </div>
        <div className="sync-flags">
          {FLAG_BOXES.map(([flag, label]) => (
            <label key={flag}>
              <input type="checkbox" checked={flags[flag]} onChange={(e) => void changeFlag(flag, e.target.checked)} />
              {label}
            </label>
          ))}
        </div>
      </div>
    </div>
  );
}
