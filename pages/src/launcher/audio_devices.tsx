// The audio devices view: the output and input devices side by side with the
// current ones marked, one key or a double click to switch a device, and the
// audio presets (a saved output and input pair) activated with Command and
// their number. The lists are loaded on opening and again every second while
// the view is shown.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent as ReactKeyboardEvent } from "react";
import {
  activateAudioPreset,
  connectAudioDevice,
  createAudioPreset,
  deleteAudioPreset,
  getAudioDeviceList,
  type AudioDevice,
  type JsonObject,
} from "../contract/commands";
import { failureText, isErrorReply } from "../page/page";
import { CLIPBOARD_VIEW, NOTES_VIEW, type LauncherSearch } from "./search";
import { SEARCH_VIEW } from "./store";
import "./audio_devices.css";

export const AUDIO_VIEW = "audiodevices";
export const AUDIO_POLL_MS = 1000;

// Outputs take the keys 1 to 9 and 0, inputs the letters A to J.
const OUTPUT_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"];
const INPUT_KEYS = ["A", "B", "C", "D", "E", "F", "G", "H", "I", "J"];

type Connection = "output" | "input";
type CurrentDevices = { inputDevice?: AudioDevice; outputDevice?: AudioDevice };
type Selection = { device: AudioDevice; type: Connection } | { presetId: unknown } | null;

interface AudioLists {
  inputs: AudioDevice[];
  outputs: AudioDevice[];
  presets: JsonObject[];
  current: CurrentDevices;
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

// A preset's name, or its output and input names when it has none.
export function presetName(preset: JsonObject): string {
  const name = textOf(preset.name);
  return name !== "" ? name : `${textOf(preset.output_name)} + ${textOf(preset.input_name)}`;
}

// The views of the modes of the mode order, the search first.
const MODE_VIEWS: Record<string, string> = {
  clipboard_history: CLIPBOARD_VIEW,
  note_capture: NOTES_VIEW,
  color_picker: "color-picker",
  audio_devices: AUDIO_VIEW,
};

// The view `step` modes away from this one in the enabled mode order.
function modeView(settings: Record<string, unknown> | null, step: number): string {
  const order = Array.isArray(settings?.modeSelectOrder) ? (settings.modeSelectOrder as JsonObject[]) : [];
  const views = [SEARCH_VIEW];
  for (const entry of [...order].sort((a, b) => Number(a.position ?? 0) - Number(b.position ?? 0))) {
    const view = MODE_VIEWS[textOf(entry.mode)];
    if (entry.enabled === true && view) views.push(view);
  }
  const here = Math.max(0, views.indexOf(AUDIO_VIEW));
  return views[(here + step + views.length) % views.length];
}

function DeviceColumn(props: {
  title: string;
  type: Connection;
  devices: AudioDevice[];
  keys: string[];
  current: AudioDevice | undefined;
  selection: Selection;
  select: (selection: Selection) => void;
  connect: (device: AudioDevice, type: Connection) => void;
}) {
  const { title, type, devices, keys, current, selection } = props;
  return (
    <div className={`audio-column audio-${type}`}>
      <h3>{title}</h3>
      <ul>
        {devices.map((device, i) => {
          const selected = selection !== null && "device" in selection && selection.type === type && selection.device.UID === device.UID;
          const isCurrent = current?.UID === device.UID;
          return (
            <li
              key={`${device.UID}-${i}`}
              className={`audio-device${isCurrent ? " current" : ""}${selected ? " selected" : ""}`}
              data-uid={device.UID}
              onClick={() => props.select({ device, type })}
              onDoubleClick={() => props.connect(device, type)}
            >
              <span className="audio-key">{keys[i] ?? ""}</span>
              <span className="audio-name">{textOf(device["Device Name"]) || device.UID}</span>
              {isCurrent ? <span className="audio-current">✓</span> : null}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

export function AudioDevicesView({ search }: { search: LauncherSearch }) {
  const store = search.store;
  const { settings } = useSyncExternalStore(store.subscribe, store.get);
  const [lists, setLists] = useState<AudioLists>({ inputs: [], outputs: [], presets: [], current: {} });
  const [selection, setSelection] = useState<Selection>(null);
  const box = useRef<HTMLDivElement>(null);
  const notify = (text: string) => store.update({ notice: { kind: "error", text } });

  useEffect(() => {
    box.current?.focus();
    // The two columns and the presets need the expanded panel.
    search.expand();
    let shown = true;
    let loading = false;
    const load = () => {
      // A slow sound server: the next poll waits for the last reply.
      if (loading) return;
      loading = true;
      getAudioDeviceList().then(
        (reply) => {
          loading = false;
          if (!shown) return;
          if (isErrorReply(reply)) {
            notify(reply.message);
            return;
          }
          if (reply?.success !== true) return;
          setLists({
            inputs: reply.inputDevices,
            outputs: reply.outputDevices,
            presets: reply.audioPresets,
            current: (reply.currentDevices ?? {}) as CurrentDevices,
          });
        },
        (failure: unknown) => {
          loading = false;
          if (shown) notify(failureText(failure));
        },
      );
    };
    load();
    const poll = setInterval(load, AUDIO_POLL_MS);
    return () => {
      shown = false;
      clearInterval(poll);
    };
  }, [store, search]);

  const connect = (device: AudioDevice, type: Connection) => {
    connectAudioDevice({ deviceId: device.UID, connectionType: type }).then(
      (reply) => {
        if (isErrorReply(reply)) {
          notify(reply.message);
          return;
        }
        const key = type === "output" ? "outputDevice" : "inputDevice";
        setLists((old) => ({ ...old, current: { ...old.current, [key]: device } }));
      },
      (failure: unknown) => notify(failureText(failure)),
    );
  };

  const savePreset = () => {
    const { inputDevice, outputDevice } = lists.current;
    createAudioPreset({ input: inputDevice as AudioDevice, output: outputDevice as AudioDevice }).then(
      (reply) => {
        if (isErrorReply(reply)) {
          notify(reply.message);
          return;
        }
        setLists((old) => ({ ...old, presets: [...old.presets, reply.preset] }));
      },
      (failure: unknown) => notify(failureText(failure)),
    );
  };

  const activate = (preset: JsonObject | undefined) => {
    if (!preset) return;
    activateAudioPreset({ outputUid: textOf(preset.output_uid), inputUid: textOf(preset.input_uid) }).then(
      (reply) => {
        if (isErrorReply(reply)) notify("Failed to activate preset");
      },
      () => notify("Failed to activate preset"),
    );
  };

  const deleteSelected = () => {
    if (selection === null || !("presetId" in selection)) return;
    const preset = lists.presets.find((p) => p.id === selection.presetId);
    if (!preset) return;
    deleteAudioPreset({ id: Number(preset.id) }).then(
      (reply) => {
        if (isErrorReply(reply)) {
          notify(reply.message);
          return;
        }
        setLists((old) => ({ ...old, presets: old.presets.filter((p) => p.id !== preset.id) }));
        setSelection(null);
      },
      (failure: unknown) => notify(failureText(failure)),
    );
  };

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const { key, metaKey, ctrlKey, altKey, shiftKey } = event;
    const take = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (key === "Tab") {
      take();
      const view = modeView(settings, shiftKey ? -1 : 1);
      if (view === SEARCH_VIEW) search.reset();
      else store.update({ view });
    } else if (key === "Escape") {
      take();
      search.reset();
    } else if (metaKey && /^[1-9]$/.test(key)) {
      take();
      activate(lists.presets[Number(key) - 1]);
    } else if (ctrlKey && key === "Backspace") {
      take();
      deleteSelected();
    } else if (!metaKey && !ctrlKey && !altKey) {
      const output = OUTPUT_KEYS.indexOf(key);
      const input = INPUT_KEYS.indexOf(key.toUpperCase());
      if (output >= 0 && lists.outputs[output]) {
        take();
        connect(lists.outputs[output], "output");
      } else if (key.length === 1 && input >= 0 && lists.inputs[input]) {
        take();
        connect(lists.inputs[input], "input");
      }
    }
  };

  return (
    <div className="audio-view" ref={box} tabIndex={0} onKeyDown={onKeyDown}>
      <div className="audio-toolbar">
        <button type="button" className="audio-back" aria-label="Back" onClick={() => search.reset()}>
          ←
        </button>
        <span>Audio Devices</span>
      </div>
      <div className="audio-columns">
        <DeviceColumn
          title="Output"
          type="output"
          devices={lists.outputs}
          keys={OUTPUT_KEYS}
          current={lists.current.outputDevice}
          selection={selection}
          select={setSelection}
          connect={connect}
        />
        <DeviceColumn
          title="Input"
          type="input"
          devices={lists.inputs}
          keys={INPUT_KEYS}
          current={lists.current.inputDevice}
          selection={selection}
          select={setSelection}
          connect={connect}
        />
      </div>
      <div className="audio-presets">
        <div className="audio-presets-head">
          <h3>Audio Presets</h3>
          <button type="button" className="audio-save" onClick={savePreset}>
            Save Audio Preset
          </button>
        </div>
        {lists.presets.length === 0 ? (
          <p className="audio-presets-empty">
            Press <b>Save Audio Preset</b> to create easy to access audio combinations
          </p>
        ) : (
          <ul>
            {lists.presets.map((preset, i) => (
              <li
                key={`${String(preset.id ?? "new")}-${i}`}
                className={`audio-preset${selection !== null && "presetId" in selection && selection.presetId === preset.id ? " selected" : ""}`}
                onClick={() => setSelection({ presetId: preset.id })}
                onDoubleClick={() => activate(preset)}
              >
                <span className="audio-key">{`Super+${i + 1}`}</span>
                <span className="audio-name">{presetName(preset)}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
