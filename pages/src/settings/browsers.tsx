// The Browsers tab: which browsers Vantrel may use, up to five quick-access
// browsers, and where bookmarks open.
import type { ReactNode } from "react";
import { BROWSERS } from "../page/browsers";
import { Section, Select } from "./controls";
import type { SettingOf } from "../contract/settings";
import { useSettings } from "./model";

export const MAX_ACTION_BROWSERS = 5;

function BrowserActions(): ReactNode {
  const { settings, change } = useSettings();
  const chosen = Array.isArray(settings.browsers) ? settings.browsers.filter((b): b is string => typeof b === "string") : [];
  const toggle = (key: string) => {
    if (chosen.includes(key)) return change("browsers", chosen.filter((b) => b !== key).sort());
    if (chosen.length >= MAX_ACTION_BROWSERS) return window.alert("You can only select up to 5 browsers.");
    change("browsers", [...chosen, key].sort());
  };
  return (
    <>
      <div className="browser-actions">
        {BROWSERS.map(([name, key]) => (
          <button
            key={key}
            type="button"
            title={name}
            data-browser={key}
            aria-pressed={chosen.includes(key)}
            className={chosen.includes(key) ? "chosen" : ""}
            onClick={() => toggle(key)}
          >
            <span className="browser-icon" data-icon={key} />
          </button>
        ))}
      </div>
      <p className="browser-count">{chosen.length}/5 selected</p>
    </>
  );
}

export function BrowsersTab(): ReactNode {
  const { settings, change } = useSettings();
  return (
    <>
      <Section title="Enabled Browsers" description="Select which browsers Vantrel can use for Bookmarks, Superlinks, and Matchlinks.">
        {BROWSERS.map(([name, key]) => (
          <label key={key} className="setting-check browser-row">
            <input
              type="checkbox"
              checked={settings[key as SettingOf<boolean>] === true}
              // Arc's key is sent though it is no setting: the back end refuses it.
              onChange={(e) => change(key as SettingOf<boolean>, e.target.checked)}
            />
            <span className="browser-icon" data-icon={key} />
            {name}
          </label>
        ))}
        <p className="setting-note">* Not Superlink-compatible</p>
      </Section>
      <Section title="Browser Actions" description="Select up to 5 browsers for quick access when using Bookmarks.">
        <BrowserActions />
      </Section>
      <Section title="Where to open bookmarks" description="Choose the default action for opening bookmarks.">
        <Select
          setting="handleBookmarksAction"
          label="Open in:"
          options={[
            ["Original browser", "origin"],
            ["Default browser", "default"],
          ]}
        />
      </Section>
    </>
  );
}
