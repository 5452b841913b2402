// The process-list view: one row per process (name, pid, CPU and memory),
// the selected one marked, and the system's load above the list.
import { useSyncExternalStore } from "react";
import type { KillProcesses } from "./kill";
import { text } from "./rows";

// Resident memory as the rows show it.
export function memoryText(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit === 0 ? value : value.toFixed(1)} ${units[unit]}`;
}

export function KillList({ kill }: { kill: KillProcesses }) {
  const state = useSyncExternalStore(kill.store.subscribe, kill.store.get);
  const processes = kill.shown();
  return (
    <div className="kill-view">
      <div className="kill-load">
        <span>CPU {state.systemCpu === null ? "–" : `${state.systemCpu}%`}</span>
        <span>Memory {state.systemMem === "" ? "–" : `${state.systemMem}%`}</span>
      </div>
      <ul className="result-list kill-list">
        {processes.map((process, i) => (
          <li
            key={process.pid}
            className={i === state.processSelected ? "result-row kill-row selected" : "result-row kill-row"}
            data-pid={process.pid}
            onDoubleClick={() => kill.activateSelected(i)}
          >
            {process.icon ? (
              <img className="row-icon" src={text(process.icon)} alt="" />
            ) : (
              <span className="row-mark" aria-hidden="true">
                ⚙
              </span>
            )}
            <span className="row-text">
              <span className="row-name">{text(process.name)}</span>
              <span className="row-detail">{`PID ${process.pid}`}</span>
            </span>
            <span className="row-side">{`${text(process.cpu)}% · ${memoryText(Number(process.mem) || 0)}`}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
