// The Clipboard History tab: the switches, the history length, and the
// applications and domains the history allows or ignores.
import { useEffect, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { appDataDir, join } from "@vantrel/shell/path";
import { getAllApplicationsOnSystem } from "../contract/commands";
import { isErrorReply } from "../page/page";
import { assetUrl } from "../page/paths";
import { Checkbox, Section } from "./controls";
import { useSettings } from "./model";

export interface InstalledApp {
  name: string;
  bundleId: string;
}

const OWN_BUNDLE_ID = "com.vantrel.macos";

// The installed applications as the search box offers them: each entry's
// first name and first bundle identifier, entries without either and the
// application itself skipped, each identifier once, sorted by name ignoring
// case.
export function installedApps(entries: unknown): InstalledApp[] {
  if (!Array.isArray(entries)) return [];
  const seen = new Set<string>();
  const apps: InstalledApp[] = [];
  for (const entry of entries) {
    const names = (entry as { name?: unknown })?.name;
    const ids = (entry as { bundleID?: unknown })?.bundleID;
    const name = Array.isArray(names) ? names[0] : undefined;
    const bundleId = Array.isArray(ids) ? ids[0] : undefined;
    if (typeof name !== "string" || !name || typeof bundleId !== "string" || !bundleId) continue;
    if (bundleId === OWN_BUNDLE_ID || seen.has(bundleId)) continue;
    seen.add(bundleId);
    apps.push({ name, bundleId });
  }
  return apps.sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function HistoryLength(): ReactNode {
  const { settings, change } = useSettings();
  const stored = typeof settings.cbHistoryLength === "number" ? settings.cbHistoryLength : 0;
  const [text, setText] = useState<string | null>(null);
  const shown = text ?? String(stored);
  const typed = shown === "" ? 0 : Number(shown);
  return (
    <div className="history-length">
      <input
        type="text"
        inputMode="numeric"
        aria-label="History Length"
        value={shown}
        onChange={(e) => setText(e.target.value.replace(/\D/g, ""))}
        onBlur={() => shown === "" && setText("0")}
      />
      {typed !== stored && (
        <button type="button" onClick={() => change("cbHistoryLength", typed)}>
          Apply Changes
        </button>
      )}
    </div>
  );
}

function AppTargets(): ReactNode {
  const { settings, change } = useSettings();
  const [apps, setApps] = useState<InstalledApp[]>([]);
  const [iconFolder, setIconFolder] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  useEffect(() => {
    let live = true;
    getAllApplicationsOnSystem().then(
      (reply) => {
        if (live && !isErrorReply(reply)) setApps(installedApps(reply));
      },
      () => {},
    );
    appDataDir()
      .then((dir) => join(dir, ".app-icons"))
      .then(
        (dir) => live && setIconFolder(dir),
        () => {},
      );
    return () => {
      live = false;
    };
  }, []);
  const chosen = stringList(settings.clipboardHistoryAppTargets);
  const whitelist = settings.clipboardHistoryAppTargetsWhitelistMode === true;
  const needle = search.toLowerCase();
  const offered = apps.filter((a) => !chosen.includes(a.name) && a.name.toLowerCase().includes(needle));
  const icon = (name: string) => {
    const app = apps.find((a) => a.name === name);
    // The folder path ends without "/" (joined by the shell).
    return app && iconFolder ? assetUrl(`${iconFolder}/${app.bundleId}.webp`) : undefined;
  };
  const add = (name: string) => {
    if (!chosen.includes(name)) change("clipboardHistoryAppTargets", [...chosen, name]);
  };
  return (
    <Section title={whitelist ? "Allowed Applications" : "Ignored Applications"}>
      <Checkbox setting="clipboardHistoryAppTargetsWhitelistMode" label="Whitelist mode" />
      <input
        type="text"
        className="app-search"
        placeholder="Search applications..."
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {search && (
        <ul className="app-offers">
          {offered.map((a) => (
            <li key={a.bundleId}>
              <button type="button" onClick={() => add(a.name)}>
                {iconFolder && <img alt="" src={assetUrl(`${iconFolder}/${a.bundleId}.webp`)} />}
                {a.name}
              </button>
            </li>
          ))}
        </ul>
      )}
      <table className="app-targets">
        <tbody>
          {chosen.map((name) => (
            <tr key={name}>
              <td>{icon(name) && <img alt="" src={icon(name)} />}</td>
              <td>{name}</td>
              <td>
                <button
                  type="button"
                  aria-label={`Remove ${name}`}
                  onClick={() =>
                    change(
                      "clipboardHistoryAppTargets",
                      chosen.filter((n) => n !== name),
                    )
                  }
                >
                  ×
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </Section>
  );
}

function DomainTargets(): ReactNode {
  const { settings, change } = useSettings();
  const [text, setText] = useState("");
  const tags = stringList(settings.clipboardHistoryDomainTargets);
  const whitelist = settings.clipboardHistoryDomainTargetsWhitelistMode === true;
  const onKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      const domain = text.trim().toLowerCase();
      if (!domain || tags.includes(domain)) return;
      change("clipboardHistoryDomainTargets", [...tags, domain]);
      setText("");
    } else if (e.key === "Backspace" && text === "" && tags.length > 0) {
      change("clipboardHistoryDomainTargets", tags.slice(0, -1));
    }
  };
  return (
    <Section
      title={`${whitelist ? "Allowed Domains" : "Blocked Domains"} (Experimental)`}
      description="This feature is currently only supported in the following browsers: Arc, Brave, Google Chrome, Google Chrome Canary, Helium, Microsoft Edge, Orion, Safari, Vivaldi."
    >
      <Checkbox setting="clipboardHistoryDomainTargetsWhitelistMode" label="Whitelist mode" />
      <div className="domain-tags">
        {tags.map((tag) => (
          <span key={tag} className="domain-tag">
            {tag}
            <button
              type="button"
              aria-label={`Remove ${tag}`}
              onClick={() =>
                change(
                  "clipboardHistoryDomainTargets",
                  tags.filter((t) => t !== tag),
                )
              }
            >
              ×
            </button>
          </span>
        ))}
        <input
          type="text"
          className="domain-input"
          placeholder="Add a domain, e.g. example.com"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
      </div>
    </Section>
  );
}

export function ClipboardTab(): ReactNode {
  return (
    <>
      <Section title="Clipboard History">
        <Checkbox setting="clipboardHistoryEnabled" label="Enable clipboard history" />
      </Section>
      <Section title="Metadata">
        <Checkbox setting="faviconFetching" label="Fetch favicons & metadata" />
      </Section>
      <Section title="Behavior">
        <Checkbox setting="autoPaste" label="Auto-paste on Enter" />
        <Checkbox setting="clipboardLinkPreviews" label="Show link previews" />
      </Section>
      <Section title="History Length" description="Limit the number of items stored in clipboard history. Use 0 for unlimited.">
        <HistoryLength />
      </Section>
      <AppTargets />
      <DomainTargets />
    </>
  );
}
