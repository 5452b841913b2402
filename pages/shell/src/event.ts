import { bridge } from "./bridge.js";
import { invoke } from "./core.js";

export interface ShellEvent<T> {
  event: string;
  payload: T;
}
export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

// Handlers of this page by event name. The back end delivers an event only
// to pages that told it they listen, so each name is announced once while at
// least one handler is registered.
const handlers = new Map<string, Set<EventCallback<unknown>>>();
let unsubscribe: (() => void) | null = null;

function ensureSubscribed(): void {
  if (unsubscribe) return;
  unsubscribe = bridge().subscribe((event, payload) => {
    for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
  });
}

// For tests: forget every handler and the bridge subscription.
export function resetEvents(): void {
  handlers.clear();
  unsubscribe?.();
  unsubscribe = null;
}

export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  ensureSubscribed();
  let set = handlers.get(event);
  const first = !set;
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const entry = handler as EventCallback<unknown>;
  set.add(entry);
  if (first) await invoke("plugin:event|listen", { event });
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    const current = handlers.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) {
      handlers.delete(event);
      await invoke("plugin:event|unlisten", { event });
    }
  };
}

export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    handler(e);
    void unlisten?.();
  });
  return unlisten;
}

// To the back end's listeners and every page that listens.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

// To the page of one window.
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
