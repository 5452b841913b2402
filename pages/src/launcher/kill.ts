// The process-list ("kill") view: the running processes from `get_ps_list`,
// filtered by the text after the kill prefix, ordered as `killSort` says,
// refreshed every `kpUpdateFreq` seconds while shown; Enter hands the
// selected process (with its pid) to `activate`, which ends it.
import { activate, getPsList, type JsonObject } from "../contract/commands";
import { reportFailures } from "../page/page";
import { text } from "./rows";
import { KILL_VIEW, type LauncherSettings, type LauncherStore } from "./store";

export interface ProcessItem extends JsonObject {
  name: string;
  pid: number;
  cpu: string;
  mem: number;
}

// The default refresh, in seconds, when the setting is missing.
const DEFAULT_UPDATE_SECONDS = 5;

const setting = (settings: LauncherSettings | null, key: string) => text(settings?.[key]);

function asProcess(row: unknown): ProcessItem | null {
  const item = (row as { item?: unknown } | null)?.item;
  if (!item || typeof item !== "object") return null;
  const p = item as ProcessItem;
  return typeof p.pid === "number" ? p : null;
}

const number = (value: unknown) => {
  const n = typeof value === "number" ? value : Number.parseFloat(String(value));
  return Number.isFinite(n) ? n : 0;
};

// The order of `killSort`: "ram" biggest resident memory first (the order the
// back end sends), "cpu" busiest first, "name" by name, "pid" by process id;
// an unknown value keeps the back end's order. Sorts are stable.
export function sortProcesses(processes: ProcessItem[], killSort: string): ProcessItem[] {
  const list = [...processes];
  switch (killSort) {
    case "ram":
      return list.sort((a, b) => number(b.mem) - number(a.mem));
    case "cpu":
      return list.sort((a, b) => number(b.cpu) - number(a.cpu));
    case "name":
      return list.sort((a, b) => text(a.name).localeCompare(text(b.name), undefined, { sensitivity: "base" }));
    case "pid":
      return list.sort((a, b) => a.pid - b.pid);
    default:
      return list;
  }
}

// The processes whose name (or pid, or executable path) holds the filter,
// without regard to case; every process for an empty filter.
export function filterProcesses(processes: ProcessItem[], filter: string): ProcessItem[] {
  const wanted = filter.trim().toLowerCase();
  if (wanted === "") return processes;
  return processes.filter(
    (p) => text(p.name).toLowerCase().includes(wanted) || String(p.pid) === wanted || text(p.path).toLowerCase().includes(wanted),
  );
}

export class KillProcesses {
  private timer: ReturnType<typeof setInterval> | null = null;
  private loading: Promise<void> | null = null;

  private view: string;
  private readonly unsubscribe: () => void;

  // Shown while the store's view is the process list.
  constructor(readonly store: LauncherStore) {
    this.view = store.get().view;
    this.unsubscribe = store.subscribe(() => {
      const view = store.get().view;
      if (view === this.view) return;
      const was = this.view;
      this.view = view;
      if (view === KILL_VIEW) this.show();
      else if (was === KILL_VIEW) this.hide();
    });
  }

  dispose(): void {
    this.unsubscribe();
    this.hide();
  }

  // The text after the prefix.
  filter(): string {
    const { query, settings } = this.store.get();
    const prefix = setting(settings, "killPrefix");
    return query.toLowerCase().startsWith(prefix) ? query.slice(prefix.length) : query;
  }

  // What the view lists now.
  shown(): ProcessItem[] {
    const { processes, settings } = this.store.get();
    return filterProcesses(sortProcesses(processes, setting(settings, "killSort")), this.filter());
  }

  // Asks for the list again; a call while one is on its way joins it.
  refresh(): Promise<void> {
    if (this.loading) return this.loading;
    const call = getPsList();
    reportFailures("get_ps_list", call);
    this.loading = call
      .then(
        (reply) => {
          // A busy back end (or no answer) keeps the list shown.
          if (!reply || reply.error || !Array.isArray(reply.processes)) return;
          const processes = reply.processes.map(asProcess).filter((p): p is ProcessItem => p !== null);
          const selected = Math.min(this.store.get().processSelected, Math.max(0, processes.length - 1));
          this.store.update({ processes, processSelected: selected, systemCpu: reply.system_cpu, systemMem: reply.system_mem });
        },
        () => undefined,
      )
      .finally(() => {
        this.loading = null;
      });
    return this.loading;
  }

  // While the view is shown: the list now, then every `kpUpdateFreq`
  // seconds (0: no refresh after the first).
  show(): void {
    this.hide();
    this.store.update({ processSelected: 0 });
    void this.refresh();
    const raw = this.store.get().settings?.kpUpdateFreq;
    const seconds = typeof raw === "number" ? raw : DEFAULT_UPDATE_SECONDS;
    if (seconds > 0) this.timer = setInterval(() => void this.refresh(), seconds * 1000);
  }

  hide(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  moveSelection(step: number): void {
    const count = this.shown().length;
    if (count === 0) return;
    const at = this.store.get().processSelected;
    this.store.update({ processSelected: (at + step + count) % count });
  }

  // The selected row (or the one at `index`) to activate, with its pid.
  activateSelected(index = this.store.get().processSelected): void {
    const process = this.shown()[index];
    if (!process) return;
    reportFailures("activate", activate({ act: { object: { ...process, pid: process.pid } } }));
  }
}
