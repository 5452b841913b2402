// The Shortcuts tab of the settings page: every binding the user can give a
// shortcut to, a recorder per row, and the saves through the shortcut
// commands. While the tab is shown the chord recogniser is off, so that
// recording a chord does not fire one.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { invoke } from "@vantrel/shell/core";
import { appDataDir, join } from "@vantrel/shell/path";
import {
  allCustomCommands,
  disengageChordSystem,
  engageChordSystem,
  getAllApplicationsOnSystem,
  getAllRealms,
  loadKeyboardShortcuts,
  registerShortcut,
  toggleAmbidextrous,
  unregisterShortcut,
} from "../../contract/commands";
import { isErrorReply } from "../../page/page";
import { assetUrl } from "../../page/paths";
import {
  comboFrom,
  conflicts,
  isModifierCode,
  isModifierName,
  keyName,
  modifierOf,
  reservedMessage,
  sideOf,
  symbolOf,
  type Modifier,
  type Side,
  type Style,
} from "./accelerators";
import { buildRows, visibleRows, type Row, type Rows, type StyleFilter } from "./rows";

export function showError(title: string, message: string): void {
  invoke("plugin:dialog|message", { title, message, kind: "error" }).catch(() => {});
}

const TYPES: [string, Style][] = [
  ["Akimbo", "akimbo"],
  ["Combo", "combo"],
  ["Chord", "chord"],
  ["Double Tap", "double_tap"],
];
const FILTERS: [string, StyleFilter][] = [
  ["Everything", "everything"],
  ["Akimbo", "akimbo"],
  ["Double Tap", "double_tap"],
  ["Combos", "combo"],
  ["Chords", "chord"],
];
const PROMPTS: Record<Style, string> = {
  combo: "Press keys...",
  chord: "Press leader combo...",
  double_tap: "Double tap a modifier...",
  akimbo: "Press L + R modifier...",
};

// --- key caps

function tilt(side: string | undefined): CSSProperties | undefined {
  if (side === "l") return { transform: "rotate(-15deg)" };
  if (side === "r") return { transform: "rotate(15deg)" };
  return undefined;
}

function Cap({ name, side }: { name: string; side?: string }): ReactNode {
  return (
    <kbd className="cap" data-side={side} style={tilt(side)}>
      {symbolOf(name)}
    </kbd>
  );
}

// "l_cmd" → ["cmd", "l"].
function split(part: string): [string, string | undefined] {
  const m = /^([lr])_(.*)$/.exec(part);
  return m ? [m[2], m[1]] : [part, undefined];
}

function ComboCaps({ text, ambi }: { text: string; ambi: boolean }): ReactNode {
  return text.split("+").map((part, i) => {
    const [name, side] = split(part.trim());
    return <Cap key={i} name={name} side={!ambi && isModifierName(name) ? (side ?? undefined) : undefined} />;
  });
}

export function AccelCaps({ accel, ambi }: { accel: string; ambi: boolean }): ReactNode {
  if (accel.startsWith("akimbo:")) {
    const name = accel.slice(7);
    return (
      <span className="caps">
        <Cap name={name} side="l" />+<Cap name={name} side="r" />
      </span>
    );
  }
  if (accel.startsWith("double_tap:")) {
    const [name, side] = split(accel.slice(11));
    const shown = ambi ? undefined : side;
    return (
      <span className="caps">
        <Cap name={name} side={shown} />,<Cap name={name} side={shown} />
      </span>
    );
  }
  const arrow = accel.indexOf("->");
  if (arrow >= 0) {
    return (
      <span className="caps">
        <ComboCaps text={accel.slice(0, arrow).trim()} ambi={ambi} /> → <Cap name={accel.slice(arrow + 2).trim()} />
      </span>
    );
  }
  return (
    <span className="caps">
      <ComboCaps text={accel} ambi={ambi} />
    </span>
  );
}

// --- the recorder

interface Recording {
  keys: Set<string>;
  sides: Map<Modifier, Side>;
  leader: string | null;
  first: { modifier: Modifier; side: Side | null } | null;
}

const fresh = (): Recording => ({ keys: new Set(), sides: new Map(), leader: null, first: null });

function Recorder(props: { row: Row; onRecorded: (accel: string) => void }): ReactNode {
  const { row } = props;
  const [recording, setRecording] = useState<Recording | null>(null);
  const cell = useRef<HTMLButtonElement>(null);
  const onRecorded = useRef(props.onRecorded);
  onRecorded.current = props.onRecorded;

  useEffect(() => {
    if (!recording) return;
    const state = recording;
    const stop = () => setRecording(null);
    const finish = (accel: string) => {
      stop();
      onRecorded.current(accel);
    };
    const shown = () => setRecording({ ...state });
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      if (e.key === "Escape") return stop();
      const modifierKey = isModifierCode(e.code);
      const modifier = modifierKey ? modifierOf(keyName(e.code)) : null;
      const side = sideOf(e.location, e.code);
      if (row.style === "combo" || row.style === "chord") {
        if (state.leader !== null) {
          if (!modifierKey) finish(`${state.leader} -> ${e.key.toLowerCase()}`);
          return;
        }
        state.keys.add(keyName(e.code));
        if (modifier && side) state.sides.set(modifier, side);
        const combo = comboFrom(state.keys, state.sides);
        if (!combo) return shown();
        if (row.style === "combo") return finish(combo);
        state.leader = combo;
        return shown();
      }
      if (row.style === "double_tap") {
        if (!modifier) return stop();
        if (!state.first) {
          state.first = { modifier, side };
          return shown();
        }
        if (modifier !== state.first.modifier || (!row.ambi && side !== state.first.side)) return stop();
        return finish(`double_tap:${row.ambi ? "" : `${side ?? "l"}_`}${modifier}`);
      }
      // Akimbo: command, option or shift, one press on each side.
      if (!modifier || modifier === "ctrl" || !side) return stop();
      if (!state.first) {
        state.first = { modifier, side };
        return shown();
      }
      if (modifier !== state.first.modifier || side === state.first.side) return stop();
      finish(`akimbo:${modifier}`);
    };
    const onPress = (e: MouseEvent) => {
      if (!cell.current?.contains(e.target as Node)) stop();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
    };
    // The listeners follow the recording object, which changes per step.
  }, [recording, row.style, row.ambi]);

  let content: ReactNode;
  if (!recording) {
    content = row.accel ? <AccelCaps accel={row.accel} ambi={row.ambi} /> : "Record...";
  } else if (recording.leader) {
    content = (
      <span className="caps">
        <AccelCaps accel={recording.leader} ambi={row.ambi} /> → …
      </span>
    );
  } else if (recording.first) {
    const { modifier, side } = recording.first;
    const mark = side ? side.toUpperCase() : "";
    content = row.style === "akimbo" ? `${mark}${symbolOf(modifier)} + …` : `${row.ambi ? "" : mark}${symbolOf(modifier)} …`;
  } else if (recording.keys.size > 0) {
    content = [...recording.keys].map((k) => symbolOf(k)).join(" ");
  } else {
    content = PROMPTS[row.style] ?? PROMPTS.combo;
  }
  return (
    <button
      type="button"
      ref={cell}
      className={`recorder${recording ? " recording" : ""}`}
      onClick={() => !recording && setRecording(fresh())}
    >
      {content}
    </button>
  );
}

// --- the tab

function RowIcon({ row }: { row: Row }): ReactNode {
  if (row.category === "realm" && !row.icon) return <span className="row-icon letter">{row.displayName.slice(0, 1)}</span>;
  const src = row.category === "cmd" && row.iconPath ? assetUrl(row.iconPath) : row.icon;
  return src ? <img className="row-icon" alt="" src={src} /> : <span className="row-icon" />;
}

export function ShortcutsTab(): ReactNode {
  const [rows, setRows] = useState<Rows>({});
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<StyleFilter>("everything");
  const searchField = useRef<HTMLInputElement>(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  useEffect(() => {
    let live = true;
    const iconFolder = appDataDir().then(
      (dir) => join(dir, ".app-icons"),
      () => null,
    );
    Promise.allSettled([loadKeyboardShortcuts(), getAllApplicationsOnSystem(), allCustomCommands(), getAllRealms(), iconFolder])
      .then(([shortcuts, apps, commands, realms, folder]) => {
        if (!live) return;
        if (shortcuts.status !== "fulfilled" || isErrorReply(shortcuts.value) || shortcuts.value?.success !== true) {
          return showError("Vantrel", "Failed to load shortcuts");
        }
        const value = <T,>(settled: PromiseSettledResult<T>): T | undefined => {
          if (settled.status === "rejected") {
            showError("Vantrel", String(settled.reason));
            return undefined;
          }
          if (isErrorReply(settled.value)) {
            showError("Vantrel", settled.value.message);
            return undefined;
          }
          return settled.value;
        };
        const appList = value(apps);
        const commandList = value(commands);
        const realmList = value(realms);
        const icons = folder.status === "fulfilled" ? folder.value : null;
        setRows(
          buildRows({
            keybindings: shortcuts.value.keybindings,
            applications: appList,
            commands: commandList && "commands" in commandList ? commandList.commands : [],
            realms: realmList && "realms" in realmList ? realmList.realms : [],
            appIcon: (bundleId) => (icons ? assetUrl(`${icons}/${bundleId}.webp`) : ""),
          }),
        );
      })
      .finally(() => {
        if (!live) return;
        setLoading(false);
        disengageChordSystem().catch(() => {});
        searchField.current?.focus();
      });
    const onVisibility = () => (document.hidden ? engageChordSystem() : disengageChordSystem()).catch(() => {});
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      live = false;
      document.removeEventListener("visibilitychange", onVisibility);
      engageChordSystem().catch(() => {});
    };
  }, []);

  const put = (row: Row) => setRows((current) => ({ ...current, [row.name]: row }));

  // Saves a row: unregistered without an accelerator, else registered whole.
  // A refused registration is shown and the row put back as it was.
  const save = (row: Row) => {
    const before = rowsRef.current[row.name];
    put(row);
    if (!row.accel) {
      unregisterShortcut({ name: row.name }).catch(() => {});
      return;
    }
    registerShortcut({ name: row.name, shortcut: row }).then(
      (reply) => {
        if (!isErrorReply(reply)) return;
        showError("Vantrel", reply.message);
        if (before) put(before);
      },
      () => {},
    );
  };

  const conflictWith = (row: Row, accel: string, ambi: boolean): Row | undefined => {
    if (!accel) return undefined;
    return Object.values(rowsRef.current).find(
      (other) => other.name !== row.name && other.accel && conflicts({ accel, ambi }, { accel: other.accel, ambi: other.ambi !== false }),
    );
  };

  const recorded = (row: Row, accel: string) => {
    const reserved = reservedMessage(accel);
    if (reserved) return showError("Reserved Shortcut", reserved);
    const other = conflictWith(row, accel, row.ambi);
    if (other) return showError("Shortcut Conflict", `This shortcut conflicts with "${other.displayName}".`);
    save({ ...row, accel });
  };

  const changeType = (row: Row, style: Style) => {
    save({ ...row, style, accel: "" });
    if (style === "akimbo" && !row.ambi) {
      put({ ...row, style, accel: "", ambi: true });
      toggleAmbidextrous({ name: row.name, ambi: true }).catch(() => {});
    }
  };

  const toggleAmbi = (row: Row, ambi: boolean) => {
    const other = conflictWith(row, row.accel, ambi);
    if (other) {
      return showError("Shortcut Conflict", `${ambi ? "Enabling" : "Disabling"} ambidextrous would conflict with "${other.displayName}"`);
    }
    put({ ...row, ambi });
    toggleAmbidextrous({ name: row.name, ambi }).catch(() => {});
  };

  const shown = visibleRows(rows, search, filter);
  return (
    <div className="shortcuts">
      <div className="shortcuts-bar">
        <input
          ref={searchField}
          type="text"
          className="shortcut-search"
          placeholder="Search shortcuts..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <label>
          Filter:
          <select value={filter} onChange={(e) => setFilter(e.target.value as StyleFilter)}>
            {FILTERS.map(([label, value]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </div>
      {loading ? (
        <p className="shortcuts-note">Loading shortcuts...</p>
      ) : shown.length === 0 ? (
        <p className="shortcuts-note">No shortcuts found</p>
      ) : (
        <table className="shortcut-table">
          <thead>
            <tr>
              <th>Action</th>
              <th>Shortcut</th>
              <th>Type</th>
              <th>Ambi</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => (
              <tr key={row.name} data-name={row.name}>
                <td>
                  <RowIcon row={row} />
                  {row.displayName}
                </td>
                <td>
                  <Recorder row={row} onRecorded={(accel) => recorded(row, accel)} />
                </td>
                <td>
                  <select aria-label="Type" value={row.style} onChange={(e) => changeType(row, e.target.value as Style)}>
                    {TYPES.map(([label, value]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </td>
                <td>
                  {row.style === "akimbo" ? (
                    "—"
                  ) : (
                    <input
                      type="checkbox"
                      title="Ambidextrous (ignore L/R)"
                      checked={row.ambi}
                      onChange={(e) => toggleAmbi(row, e.target.checked)}
                    />
                  )}
                </td>
                <td>
                  <button
                    type="button"
                    className="clear"
                    title="Clear shortcut"
                    disabled={!row.accel}
                    onClick={() => {
                      put({ ...row, accel: "" });
                      unregisterShortcut({ name: row.name }).catch(() => {});
                    }}
                  >
                    ×
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
