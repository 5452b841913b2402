import { bridge } from "./bridge.js";
import { invoke } from "./core.js";
import { listen, type UnlistenFn } from "./event.js";

// The appearance a window shows.
export type WindowTheme = "light" | "dark";
// What a window's page hears when its window's appearance changes.
export const THEME_CHANGED_EVENT = "window-theme-changed";

export interface LogicalSize {
  width: number;
  height: number;
}
export interface LogicalPosition {
  x: number;
  y: number;
}

// A window of the application by label; every operation is a command of the
// shell's window plug-in, so the window's capabilities decide what it may do.
export class ShellWindow {
  constructor(readonly label: string) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...args });
  }

  show(): Promise<void> {
    return this.call("show");
  }
  hide(): Promise<void> {
    return this.call("hide");
  }
  close(): Promise<void> {
    return this.call("close");
  }
  setFocus(): Promise<void> {
    return this.call("set_focus");
  }
  center(): Promise<void> {
    return this.call("center");
  }
  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }
  setSize(size: LogicalSize): Promise<void> {
    return this.call("set_size", { value: size });
  }
  setPosition(position: LogicalPosition): Promise<void> {
    return this.call("set_position", { value: position });
  }
  setTitle(title: string): Promise<void> {
    return this.call("set_title", { value: title });
  }
  setAlwaysOnTop(on: boolean): Promise<void> {
    return this.call("set_always_on_top", { value: on });
  }
  setResizable(on: boolean): Promise<void> {
    return this.call("set_resizable", { value: on });
  }
  title(): Promise<string> {
    return this.call("title");
  }
  isVisible(): Promise<boolean> {
    return this.call("is_visible");
  }
  isFocused(): Promise<boolean> {
    return this.call("is_focused");
  }
  innerSize(): Promise<LogicalSize> {
    return this.call("inner_size");
  }
  outerPosition(): Promise<LogicalPosition> {
    return this.call("outer_position");
  }
  scaleFactor(): Promise<number> {
    return this.call("scale_factor");
  }
  // null while the window has not reported an appearance.
  theme(): Promise<WindowTheme | null> {
    return this.call("theme");
  }
  // Hears the appearance changes of this page's own window.
  onThemeChanged(handler: (theme: WindowTheme) => void): Promise<UnlistenFn> {
    return listen<WindowTheme>(THEME_CHANGED_EVENT, (e) => handler(e.payload));
  }
}

export function getCurrentWindow(): ShellWindow {
  return new ShellWindow(bridge().label);
}

// Pressing the primary button on an element marked data-drag-region (and not
// on a control inside it) moves the window.
export function enableDragRegions(root: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target as Element | null;
    const region = target?.closest?.("[data-drag-region]");
    if (!region || target?.closest?.("button, input, textarea, select, a")) return;
    event.preventDefault();
    void getCurrentWindow().startDragging();
  };
  root.addEventListener("mousedown", onMouseDown);
  return () => root.removeEventListener("mousedown", onMouseDown);
}
