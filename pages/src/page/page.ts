// What every page does with the back end: call its commands, hear its events,
// hide its own window, and put its view into the document's root element.
import { createElement, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { invoke, type InvokeArgs } from "@vantrel/shell/core";
import { listen, type UnlistenFn } from "@vantrel/shell/event";
import { getCurrentWindow } from "@vantrel/shell/window";

// Calls one of the application's commands by name with its JSON arguments;
// resolves with the JSON reply, rejects with the shell's refusal.
export function callCommand<T = unknown>(name: string, args: InvokeArgs = {}): Promise<T> {
  return invoke<T>(name, args);
}

// Hears every event of one name until the returned function is called. The
// request to the back end goes out before this returns; the promise settles
// when the back end has registered the page as a listener.
export function listenTo<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(event, (e) => handler(e.payload));
}

// Hides the window that shows this page.
export function hideOwnWindow(): Promise<void> {
  return getCurrentWindow().hide();
}

// Renders the page's view into its `div#root`.
export function mountPage(view: ComponentType, doc: Document = document): Root {
  const container = doc.getElementById("root");
  if (!container) throw new Error("the page has no root element");
  const root = createRoot(container);
  root.render(createElement(view));
  return root;
}
