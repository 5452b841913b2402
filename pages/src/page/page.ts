// What every page does with the back end besides its typed commands and
// events (src/contract/commands.ts): hide its own window, put its view into
// the document's root element, and send the failures of the calls it does
// not wait on to one error path.
import { createElement, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { getCurrentWindow } from "@vantrel/shell/window";

// Where a page's failures go: a refused call (the back end's rejection) or a
// reply that is the common failure reply ({success: false, message}).
export type FailureReporter = (what: string, failure: unknown) => void;

const printFailure: FailureReporter = (what, failure) => console.error(`${what} failed:`, failure);
let reporter: FailureReporter = printFailure;

// Replaces the error path (tests record it); null restores printing to the console.
export function setFailureReporter(next: FailureReporter | null): void {
  reporter = next ?? printFailure;
}

// True for the common failure reply.
export function isErrorReply(reply: unknown): reply is { success: false; message: string } {
  return typeof reply === "object" && reply !== null && (reply as { success?: unknown }).success === false;
}

// The text of a failure, whether a refused call or a thrown error.
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

// For a call the page does not wait on: a rejection or a failure reply goes
// to the error path under `what`; nothing is dropped silently.
export function reportFailures(what: string, call: Promise<unknown>): void {
  call.then(
    (reply) => {
      if (isErrorReply(reply)) reporter(what, reply);
    },
    (failure: unknown) => reporter(what, failure),
  );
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
