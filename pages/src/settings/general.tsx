// The General tab: mode change and its order, keys, prefixes, delays, the
// calculator, currency, search sources, web search, emoji tone and start-up.
import { useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { Checkbox, NumberField, PrefixField, Radios, Section, Select } from "./controls";
import { useSettings } from "./model";

export interface ModeEntry {
  mode: string;
  enabled: boolean;
  position?: number;
}

const MODE_TITLES: Record<string, string> = {
  clipboard_history: "Clipboard History",
  note_capture: "Note Capture",
  color_picker: "Color Picker",
  audio_devices: "Audio Devices",
  vantrel_ai: "Vantrel AI",
};
const MODE_ICONS: Record<string, string> = {
  clipboard_history: "📋",
  note_capture: "📝",
  color_picker: "🎨",
  audio_devices: "🎧",
  vantrel_ai: "✨",
};
// A press must move this far before it counts as a drag.
export const DRAG_THRESHOLD_PX = 4;

// The list as it is sent: position is the index plus 2 (Search is first).
export function withPositions(entries: ModeEntry[]): ModeEntry[] {
  return entries.map((e, i) => ({ mode: e.mode, enabled: e.enabled, position: i + 2 }));
}

function ModeOrder(): ReactNode {
  const { settings, change } = useSettings();
  const active = settings.modeChangeEnabled === true;
  const entries = Array.isArray(settings.modeSelectOrder) ? (settings.modeSelectOrder as ModeEntry[]) : [];
  const press = useRef<{ index: number; x: number; y: number; moved: boolean } | null>(null);

  const send = (next: ModeEntry[]) => change("modeSelectOrder", withPositions(next));
  const toggle = (index: number) => {
    if (!active) return;
    send(entries.map((e, i) => (i === index ? { ...e, enabled: !e.enabled } : e)));
  };
  const down = (index: number, e: ReactMouseEvent) => {
    if (!active || e.button !== 0) return;
    press.current = { index, x: e.clientX, y: e.clientY, moved: false };
    const move = (m: MouseEvent) => {
      const p = press.current;
      if (p && Math.hypot(m.clientX - p.x, m.clientY - p.y) >= DRAG_THRESHOLD_PX) p.moved = true;
    };
    const up = () => {
      press.current = null;
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  const drop = (target: number) => {
    const p = press.current;
    if (!active || !p || !p.moved || p.index === target) return;
    const next = [...entries];
    const [moved] = next.splice(p.index, 1);
    next.splice(target, 0, moved);
    send(next);
  };

  return (
    <div className={`mode-selector${active ? "" : " dimmed"}`} inert={!active} aria-disabled={!active}>
      <span className="mode-icon fixed" title="Search">
        🔍
      </span>
      {entries.map((entry, i) => (
        <span
          key={entry.mode}
          data-mode={entry.mode}
          title={MODE_TITLES[entry.mode] ?? entry.mode}
          className={`mode-icon${entry.enabled ? "" : " off"}${entry.mode === "vantrel_ai" ? " disabled" : ""}`}
          onDoubleClick={() => toggle(i)}
          onMouseDown={(e) => down(i, e)}
          onMouseUp={() => drop(i)}
        >
          {MODE_ICONS[entry.mode] ?? "•"}
        </span>
      ))}
    </div>
  );
}

const HAND = "✋";
const TONES = ["", "🏻", "🏼", "🏽", "🏾", "🏿"];
const SKIN_TONES: [string, number][] = ["Default", "Light", "Medium-Light", "Medium", "Medium-Dark", "Dark"].map((name, i) => [
  `${name} ${HAND}${TONES[i]}`,
  i,
]);

export function GeneralTab(): ReactNode {
  const { settings, change } = useSettings();
  return (
    <>
      <Section title="Mode Change Enabled">
        <Checkbox setting="modeChangeEnabled" label="Enable Mode Change" />
      </Section>
      <Section
        title="Mode Change Order"
        description="Drag to reorder modes. Search Mode is always first. You can also access Modes by searching for them in Vantrel."
      >
        <ModeOrder />
      </Section>
      <Section title="Escape Key Behavior">
        <Radios
          setting="escBehavior"
          options={[
            ["Clear search input, close Vantrel if empty", "clear"],
            ["Close Vantrel immediately", "close"],
          ]}
        />
      </Section>
      <Section title="Open Position">
        <Radios
          setting="openPosition"
          options={[
            ["Screen with cursor", "cursor"],
            ["Primary display", "primary"],
          ]}
        />
      </Section>
      <Section title="Kill Process">
        <PrefixField setting="killPrefix" label="Kill Prefix" placeholder="kill " />
      </Section>
      <Section title="Dictionary">
        <PrefixField setting="dictionaryPrefix" label="Dictionary Prefix" placeholder="define " />
      </Section>
      <Section
        title="Retype Delay"
        description="Retype allows you to start a new search without deleting the previous text. This affects Clipboard History and Color Picker as well. Set to 0 to disable."
      >
        <NumberField setting="retypeDelay" label="Retype Delay (ms)" min={0} max={10000} />
      </Section>
      <Section
        title="Pop to Root"
        description="Time in milliseconds before returning to root search when Vantrel is hidden. Set to 0 to return immediately."
      >
        <NumberField setting="popToRoot" label="Delay (ms)" min={0} max={10000} />
      </Section>
      <Section title="Calculator">
        <Checkbox setting="calcEnabled" label="Enable calculator" />
        <Checkbox setting="inlineCalc" label="Show results inline" />
        <PrefixField setting="calcPrefix" label="Calculator Prefix" placeholder="= " />
      </Section>
      <Section title="Currency Conversion">
        <label className="setting-text">
          Default Currency
          <input
            type="text"
            maxLength={3}
            placeholder="USD"
            value={typeof settings.defaultConvertCurrency === "string" ? settings.defaultConvertCurrency : ""}
            onChange={(e) => change("defaultConvertCurrency", e.target.value.toUpperCase())}
          />
        </label>
      </Section>
      <Section title="Menu Items">
        <Checkbox setting="menuItemSearch" label="Show menu items in root search" />
      </Section>
      <Section title="Additional Search Sources">
        <Checkbox setting="contactsEnabled" label="Contacts" />
        <Checkbox setting="appleNotesIndexed" label="Apple Notes" />
      </Section>
      <Section title="Show Fallback Results">
        <Checkbox setting="showFallbackResults" label="Show default fallback results when there are no matches" />
      </Section>
      <Section title="Web Search">
        <Select
          setting="searchEngine"
          label="Search engine"
          options={[
            ["Google", "google"],
            ["Kagi", "kagi"],
            ["Brave", "brave"],
            ["DuckDuckGo", "duckduckgo"],
            ["Bing", "bing"],
            ["Startpage", "startpage"],
          ]}
        />
        <Radios
          setting="searchWebInVantrel"
          options={[
            ["Open in Vantrel", true],
            ["Open in default browser", false],
          ]}
        />
      </Section>
      <Section title="Emoji Skin Tone">
        <Select setting="skintone" label="Skin tone" options={SKIN_TONES} />
      </Section>
      <Section title="Startup">
        <Checkbox setting="autorun" label="Launch Vantrel on start" />
      </Section>
    </>
  );
}
