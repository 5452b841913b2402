// The toast page: one short notice at a time, shown as a pill for a fixed time
// or until it is clicked. The back end holds notices back until the page says
// it is ready, sizes and places the window to the pill, and shows it without
// taking focus; the page only hides it.
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import type { Root } from "react-dom/client";
import { notificationReady, onNotificationShow, placeAndShowNotification } from "../contract/commands";
import { hideOwnWindow, mountPage, reportFailures } from "../page/page";

export const DISPLAY_MS = 2800;
// The smallest size reported to the back end, in CSS pixels (logical points).
export const MIN_WIDTH = 120;
export const MIN_HEIGHT = 40;

interface Toast {
  // Counts notices since the page loaded, so a repeated text is still a new toast.
  id: number;
  text: string;
}

// The current toast. The latest notice wins; there is no queue on this side.
export class ToastState {
  private current: Toast | null = null;
  private count = 0;
  private readonly watchers = new Set<() => void>();

  show(text: string): void {
    this.count += 1;
    this.current = { id: this.count, text };
    this.changed();
  }

  clear(): void {
    if (!this.current) return;
    this.current = null;
    this.changed();
  }

  readonly get = (): Toast | null => this.current;

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  private changed(): void {
    for (const watcher of [...this.watchers]) watcher();
  }
}

function ToastView({ state }: { state: ToastState }) {
  const toast = useSyncExternalStore(state.subscribe, state.get);
  const pill = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const hide = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    reportFailures("hiding the toast window", hideOwnWindow());
    state.clear();
  };

  // After the render of a new toast and before it is painted: the window
  // takes the pill's size, and the display time starts again.
  useLayoutEffect(() => {
    if (!toast || !pill.current) return;
    const box = pill.current.getBoundingClientRect();
    // A failure goes to the error path; the toast and its timer go on.
    reportFailures(
      "place_and_show_notification",
      placeAndShowNotification({
        width: Math.max(MIN_WIDTH, Math.ceil(box.width)),
        height: Math.max(MIN_HEIGHT, Math.ceil(box.height)),
      }),
    );
    clearTimeout(timer.current);
    timer.current = setTimeout(hide, DISPLAY_MS);
    // `hide` only reaches refs and the state record, so any render's copy will do.
  }, [toast]);

  useEffect(() => () => clearTimeout(timer.current), []);

  if (!toast) return null;
  return (
    <div ref={pill} className="toast" onClick={hide}>
      {toast.text}
    </div>
  );
}

// Renders the empty page, then asks to hear notices and says it is ready. The
// listen request goes out first and is not waited for: the back end handles
// the two in order, so the notices it sends in answer to "notification_ready"
// find the listener in place.
export function startToastPage(doc: Document = document): Root {
  const state = new ToastState();
  const root = mountPage(() => <ToastView state={state} />, doc);
  reportFailures(
    "listening to notification-show",
    onNotificationShow((text) => state.show(String(text))),
  );
  reportFailures("notification_ready", notificationReady());
  return root;
}
