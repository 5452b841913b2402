// The settings page: the left panel (title, version, search box, tab list)
// and the right panel with the selected tab. It reads the settings record
// once, at load, and writes every change through update_app_setting.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Root } from "react-dom/client";
import { invoke } from "@vantrel/shell/core";
import { getCurrentWindow } from "@vantrel/shell/window";
import { getAccentColorHex, getVantrelVersion, readVantrelSettingsFile } from "../contract/commands";
import { updateSetting, type ChangeableSetting, type Settings as SettingsRecord } from "../contract/settings";
import { isErrorReply, mountPage, reportFailures } from "../page/page";
import { AppearanceTab } from "./appearance";
import { BrowsersTab } from "./browsers";
import { ClipboardTab } from "./clipboard";
import { Section } from "./controls";
import { FiletoolsTab } from "./extensions/filetools";
import { InstantSendActionsTab } from "./extensions/instant_send_actions";
import { SearchModsTab } from "./extensions/search_mods";
import { FileSearchTab } from "./file_search";
import { GeneralTab } from "./general";
import { filterTabs, SettingsContext, TABS, useSettings, type Settings } from "./model";
import { PermissionsTab } from "./permissions";
import { RealmsTab } from "./realms";
import { ShortcutsTab } from "./shortcuts/shortcuts_tab";

function NotesTab(): ReactNode {
  const { settings, change } = useSettings();
  const vault = typeof settings.vault === "string" && settings.vault ? settings.vault : null;
  const choose = () => {
    invoke<string | null>("plugin:dialog|open", { directory: true, multiple: false, defaultPath: vault ?? "" }).then(
      (folder) => typeof folder === "string" && folder && change("vault", folder),
      () => {},
    );
  };
  return (
    <Section title="Notes Location" description="Vantrel will search for notes files (.txt and .md) in this folder.">
      <p className="notes-location">{vault ?? "No location selected"}</p>
      <button type="button" onClick={choose}>
        Choose Folder…
      </button>
    </Section>
  );
}

// Each tab's body; the tabs missing here come with their own features.
const BODIES: Record<string, () => ReactNode> = {
  General: GeneralTab,
  "File Search": FileSearchTab,
  "Clipboard History": ClipboardTab,
  "Vantrel Notes": NotesTab,
  Browsers: BrowsersTab,
  Filetools: FiletoolsTab,
  "Search Mods": SearchModsTab,
  "Instant Send Actions": InstantSendActionsTab,
  Appearance: AppearanceTab,
  Permissions: PermissionsTab,
  Shortcuts: ShortcutsTab,
  Realms: RealmsTab,
};

// Pressing on anything but a control, the mode selector, the right panel or
// the tab list moves the window.
const NOT_DRAGGING = "button, input, a, select, textarea, label, .mode-selector, .right-panel, .tab-list";

function onPress(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (!target || target.closest?.(NOT_DRAGGING)) return;
  reportFailures("start_dragging", getCurrentWindow().startDragging());
}

export function SettingsPage(): ReactNode {
  const [settings, setSettings] = useState<Settings>({});
  const [selected, setSelected] = useState("General");
  const [search, setSearch] = useState("");
  const [version, setVersion] = useState("0.9");
  const right = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    getAccentColorHex().then(
      (colour) => {
        if (!live || typeof colour !== "string") return;
        document.documentElement.style.setProperty("--macos-accent-color", colour);
        document.documentElement.style.setProperty("--accent", colour);
      },
      () => {},
    );
    getVantrelVersion().then(
      (text) => live && typeof text === "string" && setVersion(text.replace(/^v/, "")),
      () => {},
    );
    readVantrelSettingsFile().then(
      (reply) => {
        if (!live) return;
        if (isErrorReply(reply)) return window.alert("Error: " + reply.message);
        if (reply.success && reply.current_settings && typeof reply.current_settings === "object") {
          setSettings(reply.current_settings as Settings);
        }
      },
      (failure: unknown) => live && window.alert("Error: " + String(failure)),
    );
    document.addEventListener("mousedown", onPress);
    return () => {
      live = false;
      document.removeEventListener("mousedown", onPress);
    };
  }, []);

  const change = useCallback(<K extends ChangeableSetting>(key: K, value: SettingsRecord[K]) => {
    setSettings((current) => ({ ...current, [key]: value }));
    // Refusals are not shown: the page keeps what it sent.
    updateSetting(key, value).catch(() => {});
  }, []);
  const access = useMemo(() => ({ settings, change }), [settings, change]);
  const tab = TABS.find((t) => t.name === selected) ?? TABS[0];
  const Body = BODIES[tab.name];

  return (
    <SettingsContext.Provider value={access}>
      <div className="settings-page">
        <div className="left-panel">
          <h1>Vantrel Settings</h1>
          <p className="version">Ver. {version}</p>
          <input
            type="search"
            className="settings-search"
            placeholder="Search settings..."
            autoFocus
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <ul className="tab-list">
            {filterTabs(search).map((t) => (
              <li key={t.name}>
                <button
                  type="button"
                  className={t.name === tab.name ? "selected" : ""}
                  onClick={() => {
                    setSelected(t.name);
                    right.current?.scrollTo?.({ top: 0 });
                  }}
                >
                  {t.name}
                </button>
              </li>
            ))}
          </ul>
        </div>
        <div className="right-panel" ref={right}>
          <h2>{tab.name}</h2>
          <p className="tab-description">{tab.description}</p>
          <div className="tab-body" data-tab={tab.name}>
            {Body && <Body key={tab.name} />}
          </div>
        </div>
      </div>
    </SettingsContext.Provider>
  );
}

export function startSettingsPage(): Root {
  return mountPage(SettingsPage);
}
