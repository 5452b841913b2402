// The settings page's fixed data and the rules it applies before sending:
// the tab table with its search terms, the tab filter and the prefix
// normalisation.
import { createContext, useContext } from "react";
import type { ChangeableSetting, Settings as SettingsRecord } from "../contract/settings";

// The page's copy of the settings record (empty until it is read), typed by
// the back end's table of the settings.
export type Settings = Partial<SettingsRecord>;

export interface Tab {
  name: string;
  description: string;
  terms: string[];
}

export const TABS: Tab[] = [
  {
    name: "General",
    description: "Settings for Vantrel's core functionality",
    terms: [
      "core",
      "apple notes",
      "calculator",
      "contacts",
      "emoji",
      "menu bar",
      "menu items",
      "prefix",
      "search engine",
      "web",
      "retype delay",
      "index",
    ],
  },
  {
    name: "File Search",
    description: "Control how Vantrel handles File Search and filtering",
    terms: ["navigate", "folder", "filter", "ignore", "icloud", "cloud", "index", "hide", "content search", "file content"],
  },
  { name: "Clipboard History", description: "Clipboard history settings", terms: ["whitelist", "blacklist", "paste", "limit"] },
  { name: "Vantrel Notes", description: "Settings for taking notes with Vantrel", terms: ["markdown", "txt"] },
  {
    name: "Browsers",
    description: "Allow Vantrel to control and read data from your web browser",
    terms: ["bookmarks", "superlinks", "history", "web"],
  },
  { name: "Filetools", description: "Create quick actions to open files in your favorite programs", terms: ["files", "tools"] },
  // "calcluator" is the term as the tab has always carried it.
  { name: "Search Mods", description: "Create custom modifications for Vantrel Search", terms: ["calcluator", "mods"] },
  { name: "Realms", description: "Create and organize custom spaces for Vantrel", terms: ["organize", "custom", "search"] },
  { name: "Instant Send Actions", description: "Create custom actions for Instant Send", terms: [] },
  {
    name: "Shortcuts",
    description: "Create keyboard shortcuts for your apps and Custom Commands",
    terms: ["hotkeys", "keyboard shortcuts", "keybindings", "commands"],
  },
  { name: "Appearance", description: "Change how Vantrel looks with custom themes", terms: ["custom theme", "light", "dark"] },
  {
    name: "Permissions",
    description: "Allow or disable permissions. Changing permissions may cause issues",
    terms: ["accessibility", "full disk access", "input automation", "system events", "contacts", "reminders", "notes", "camera"],
  },
];

// The tabs whose name or a search term contains `search`, ignoring case.
export function filterTabs(search: string): Tab[] {
  const needle = search.toLowerCase();
  if (!needle) return TABS;
  return TABS.filter((tab) => [tab.name, ...tab.terms].some((text) => text.toLowerCase().includes(needle)));
}

// A prefix as it is sent: a text ending in a letter or digit gets one space
// appended; anything else (also the empty text) stays as it is.
export function normalisePrefix(text: string): string {
  return /[\p{L}\p{N}]$/u.test(text) ? text + " " : text;
}

// The page's copy of the settings record and the one way to change a key:
// the copy at once, then the back end (whose reply is not examined).
export interface SettingsAccess {
  settings: Settings;
  change: <K extends ChangeableSetting>(key: K, value: SettingsRecord[K]) => void;
}

export const SettingsContext = createContext<SettingsAccess>({ settings: {}, change: () => {} });

export function useSettings(): SettingsAccess {
  return useContext(SettingsContext);
}
