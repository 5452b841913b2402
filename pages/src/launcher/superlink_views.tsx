// The launcher's superlink views: the parameter boxes of the selected
// superlink beside the search field, the form that creates or edits a
// superlink, and the list of all superlinks.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { action, blockRevert, openExternalLink, unblockRevert, type JsonObject } from "../contract/commands";
import { chooseFile } from "../page/dialogs";
import { reportFailures } from "../page/page";
import { assetUrl } from "../page/paths";
import { SUPERLINK_MANUAL_URL } from "../page/web_addresses";
import { EditorFrame, IconField } from "./custom_command_views";
import "./superlinks.css";
import { text } from "./rows";
import type { LauncherSearch } from "./search";
import {
  BOX_WIDTH,
  listDetail,
  SINGLE_BOX_WIDTH,
  superlinkBoxId,
  superlinkParams,
  usageText,
  type AppChoice,
  type SuperlinkForm,
} from "./superlinks";

const ICON_FILTER = { name: "Superlink Icon Filter", extensions: ["png", "jpg", "gif", "jpeg", "webp"] };
const FIELD_ID = "vudovovudi-input";
// The "Open with" list shows this many matches of what is typed.
const APP_MATCHES = 8;
// List rows are 52.5 pixels high in a list 324 pixels high.
const ROW_PX = 52.5;
const LIST_PX = 324;

// --- the parameter boxes -------------------------------------------------------

export function SuperlinkBoxes({ item, search }: { item: JsonObject; search: LauncherSearch }) {
  const store = search.store;
  const { paramErrors } = useSyncExternalStore(store.subscribe, store.get);
  const params = superlinkParams(item);
  const width = params.length === 1 ? SINGLE_BOX_WIDTH : BOX_WIDTH;

  // Shift and Command count for the launch as they do in the field.
  const heldKeys = (event: KeyboardEvent<HTMLInputElement>) => {
    const { metaKey, shiftKey } = event;
    if (metaKey !== store.get().cmdHeld || shiftKey !== store.get().shiftHeld) store.update({ cmdHeld: metaKey, shiftHeld: shiftKey });
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    heldKeys(event);
    if (event.key === "Enter") {
      event.preventDefault();
      search.runSelected();
    } else if (event.key === "Tab") {
      event.preventDefault();
      const step = event.shiftKey ? -1 : 1;
      if (!search.superlinks.tab(step)) {
        search.moveSelection(step);
        document.getElementById(FIELD_ID)?.focus();
      }
    }
  };

  return (
    <span className="sl-params">
      {params.map((param, index) => {
        const boxId = superlinkBoxId(item, index);
        const failing = paramErrors.includes(boxId);
        return (
          <input
            key={boxId}
            id={boxId}
            type="text"
            className={failing ? "sl-param sl-param-error" : "sl-param"}
            style={{ width }}
            spellCheck={false}
            autoComplete="off"
            placeholder={param.name}
            onKeyDown={onKeyDown}
            onKeyUp={heldKeys}
            onFocus={() => store.update({ paramFocus: index + 1 })}
            onInput={() => {
              if (failing) store.update({ paramErrors: store.get().paramErrors.filter((b) => b !== boxId) });
            }}
          />
        );
      })}
    </span>
  );
}

// --- the form --------------------------------------------------------------------

// "Open with": a field that filters the applications by name, the matches
// under it while it has the focus.
function AppPicker({ search, apps, chosen }: { search: LauncherSearch; apps: AppChoice[]; chosen: AppChoice | null }) {
  const [typed, setTyped] = useState<string | null>(null);
  const lower = (typed ?? "").trim().toLowerCase();
  const matches = typed === null ? [] : apps.filter((app) => app.name.toLowerCase().includes(lower)).slice(0, APP_MATCHES);
  const choose = (app: AppChoice | null) => {
    search.superlinks.chooseApp(app);
    setTyped(null);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && matches.length > 0) {
      event.preventDefault();
      event.stopPropagation();
      choose(matches[0]);
    } else if (event.key === "Escape" && typed !== null) {
      event.preventDefault();
      event.stopPropagation();
      setTyped(null);
    }
  };
  return (
    <span className="sl-app-picker">
      <input
        id="sl-app"
        type="text"
        placeholder="Select an app"
        autoComplete="off"
        value={typed ?? chosen?.name ?? ""}
        onFocus={() => setTyped("")}
        onBlur={() => setTyped(null)}
        onChange={(e) => setTyped(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {chosen && (
        <button type="button" className="sl-app-clear" aria-label="Clear" onClick={() => choose(null)}>
          ✕
        </button>
      )}
      {matches.length > 0 && (
        <ul className="sl-app-matches">
          {matches.map((app, i) => (
            <li
              key={`${app.bundleID ?? ""}:${app.name}:${i}`}
              className="sl-app-match"
              onMouseDown={(e) => (e.preventDefault(), choose(app))}
            >
              {app.name}
            </li>
          ))}
        </ul>
      )}
    </span>
  );
}

function TextField({
  id,
  label,
  value,
  placeholder,
  change,
  hint,
}: {
  id: string;
  label: string;
  value: string;
  placeholder?: string;
  change: (value: string) => void;
  hint?: ReactNode;
}) {
  return (
    <label className="cc-field sl-field">
      <span>{label}</span>
      <input
        id={id}
        type="text"
        spellCheck={false}
        autoComplete="off"
        placeholder={placeholder}
        value={value}
        onChange={(e) => change(e.target.value)}
      />
      {hint && <small>{hint}</small>}
    </label>
  );
}

export function SuperlinkEditor({ search }: { search: LauncherSearch }) {
  const store = search.store;
  const { superlinkForm: form, superlinkApps: apps, returnHint } = useSyncExternalStore(store.subscribe, store.get);
  const superlinks = search.superlinks;
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    void superlinks.formShown();
  }, [superlinks]);
  const shown = apps !== null;
  useEffect(() => {
    if (shown) nameField.current?.focus();
  }, [shown]);
  if (!apps) return <div className="sl-editor sl-editor-loading" />;

  const change = (key: keyof SuperlinkForm) => (value: string) => superlinks.changeForm({ [key]: value });
  const pickIcon = () => {
    reportFailures("block_revert", blockRevert());
    const chosen = chooseFile("Select Superlink Icon", [ICON_FILTER], { canCreateDirectories: true });
    reportFailures("plugin:dialog|open", chosen);
    const done = () => reportFailures("unblock_revert", unblockRevert());
    chosen.then((path) => {
      done();
      if (path) superlinks.setIcon(path);
    }, done);
  };
  const openManual = (event: MouseEvent) => {
    event.preventDefault();
    search.reset();
    reportFailures("close", action({ act: "close" }));
    reportFailures("open_external_link", openExternalLink({ url: SUPERLINK_MANUAL_URL }));
  };
  return (
    <EditorFrame
      title={form.editId ? "Edit Superlink" : "Create Superlink"}
      className="sl-editor"
      save={() => void superlinks.save()}
      close={() => superlinks.closeForm()}
    >
      <label className="cc-field sl-field">
        <span>Name:</span>
        <input
          ref={nameField}
          id="sl-name"
          type="text"
          spellCheck={false}
          autoComplete="off"
          value={form.name}
          onChange={(e) => superlinks.changeForm({ name: e.target.value })}
        />
      </label>
      <TextField id="sl-description" label="Description:" value={form.description} change={change("description")} />
      <TextField
        id="sl-link"
        label="Link:"
        value={form.link}
        change={change("link")}
        placeholder="https://example.com/search?page={page}&q={query}"
        hint={
          <>
            <a href="#" className="sl-manual" onClick={openManual}>
              Learn how to format Superlinks
            </a>
            {". Note: website URLs must start with http or https"}
          </>
        }
      />
      <TextField
        id="sl-match"
        label="Match link:"
        value={form.matchLink}
        change={change("matchLink")}
        placeholder="https://docs.example.com/document/d/"
        hint="(Optional) If a tab with this part of this URL is open, use that tab instead of opening a new one"
      />
      <TextField
        id="sl-fallback"
        label="Fallback link:"
        value={form.fallback}
        change={change("fallback")}
        placeholder="https://example.com"
        hint="(Optional) If no parameters are provided to the Link, Vantrel will use this one instead"
      />
      <IconField
        icon={form.icon}
        choose={pickIcon}
        remove={() => superlinks.setIcon("")}
        className="sl-icon"
        buttonClassName="sl-icon-choose"
      />
      <TextField
        id="sl-auto-trigger"
        label="Auto trigger:"
        value={form.autoTrigger}
        change={change("autoTrigger")}
        placeholder="Word to instantly activate parameters"
      />
      <div className="cc-field sl-field">
        <span>Open with:</span>
        <AppPicker search={search} apps={apps} chosen={form.defaultApp} />
        <small>Leave blank to use your web browser (for urls only)</small>
      </div>
      <div className="cc-field sl-field">
        <span>Open in Vantrel:</span>
        <label className="sl-check">
          <input
            id="sl-use-vantrel"
            type="checkbox"
            checked={form.useVantrel === 1}
            onChange={(e) => superlinks.changeForm({ useVantrel: e.target.checked ? 1 : 0 })}
          />
          Enabled
        </label>
      </div>
      <div className="control-bar sl-control-bar">
        <span className="status">Vantrel</span>
        <span className="return-hint">
          {returnHint} <kbd>↩</kbd>
        </span>
      </div>
    </EditorFrame>
  );
}

// --- the list ------------------------------------------------------------------

export function SuperlinkList({ search }: { search: LauncherSearch }) {
  const state = useSyncExternalStore(search.store.subscribe, search.store.get);
  const shown = search.superlinks.shown();
  if (shown.length === 0) return <div className="sl-list-empty">No Superlinks found ...</div>;
  return (
    <ul className="result-list sl-list" style={{ height: LIST_PX, overflowY: "auto" }}>
      {shown.map((item, i) => {
        const icon = text(item.icon);
        return (
          <li
            key={text(item.id) || i}
            className={i === state.superlinkSelected ? "result-row selected" : "result-row"}
            data-kind="Superlink"
            style={{ height: ROW_PX }}
          >
            {icon ? (
              <img className="row-icon" alt="" src={assetUrl(icon)} />
            ) : (
              <span className="row-mark" aria-hidden="true">
                {text(item.name).slice(0, 1).toUpperCase()}
              </span>
            )}
            <span className="row-text">
              <span className="row-name">{text(item.name)}</span>
              <span className="row-detail">{listDetail(item)}</span>
            </span>
            <span className="row-side">{usageText(item)}</span>
          </li>
        );
      })}
    </ul>
  );
}
