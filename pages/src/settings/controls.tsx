// The controls the tabs are built of; each edits one key of the settings
// record through the page's settings access.
import { useState, type ReactNode } from "react";
import type { ChangeableSetting, Settings, SettingOf } from "../contract/settings";
import { normalisePrefix, useSettings } from "./model";

export function Section(props: { title: string; description?: string; children?: ReactNode }): ReactNode {
  return (
    <section className="setting-section">
      <h3>{props.title}</h3>
      {props.description && <p className="setting-description">{props.description}</p>}
      {props.children}
    </section>
  );
}

export function Checkbox(props: { setting: SettingOf<boolean>; label: string }): ReactNode {
  const { settings, change } = useSettings();
  return (
    <label className="setting-check">
      <input type="checkbox" checked={settings[props.setting] === true} onChange={(e) => change(props.setting, e.target.checked)} />
      {props.label}
    </label>
  );
}

// One radio per option; the option whose value equals the setting is checked.
export function Radios<K extends ChangeableSetting>(props: { setting: K; options: [label: string, value: Settings[K]][] }): ReactNode {
  const { settings, change } = useSettings();
  return (
    <div className="setting-radios" role="radiogroup">
      {props.options.map(([label, value]) => (
        <label key={label}>
          <input
            type="radio"
            name={props.setting}
            checked={settings[props.setting] === value}
            onChange={() => change(props.setting, value)}
          />
          {label}
        </label>
      ))}
    </div>
  );
}

// A prefix field: every keystroke sends the normalised text; the field shows
// the text as typed while it has the focus and the normalised text after.
export function PrefixField(props: { setting: SettingOf<string>; label: string; placeholder: string }): ReactNode {
  const { settings, change } = useSettings();
  const [typed, setTyped] = useState<string | null>(null);
  const stored = settings[props.setting] ?? "";
  return (
    <label className="setting-text">
      {props.label}
      <input
        type="text"
        placeholder={props.placeholder}
        value={typed ?? stored}
        onFocus={() => setTyped(stored)}
        onChange={(e) => {
          setTyped(e.target.value);
          change(props.setting, normalisePrefix(e.target.value));
        }}
        onBlur={() => setTyped(null)}
      />
    </label>
  );
}

// A number field: each change sends the number (an empty field sends 0); the
// text shows as typed while the field has the focus.
export function NumberField(props: { setting: SettingOf<number>; label: string; min: number; max: number }): ReactNode {
  const { settings, change } = useSettings();
  const [typed, setTyped] = useState<string | null>(null);
  const stored = String(settings[props.setting] ?? "");
  return (
    <label className="setting-number">
      {props.label}
      <input
        type="number"
        min={props.min}
        max={props.max}
        value={typed ?? stored}
        onFocus={() => setTyped(stored)}
        onChange={(e) => {
          setTyped(e.target.value);
          change(props.setting, e.target.value === "" ? 0 : Number(e.target.value));
        }}
        onBlur={() => setTyped(null)}
      />
    </label>
  );
}

export function Select<K extends ChangeableSetting>(props: {
  setting: K;
  label: string;
  options: [label: string, value: Settings[K]][];
}): ReactNode {
  const { settings, change } = useSettings();
  // Unset shows the first option.
  const index = Math.max(
    0,
    props.options.findIndex(([, value]) => value === settings[props.setting]),
  );
  return (
    <label className="setting-select">
      {props.label}
      <select value={String(index)} onChange={(e) => change(props.setting, props.options[Number(e.target.value)][1])}>
        {props.options.map(([label], i) => (
          <option key={label} value={String(i)}>
            {label}
          </option>
        ))}
      </select>
    </label>
  );
}
