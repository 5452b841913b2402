// The channel between a page and the back end. In the web view the shell
// injects it as `window.__VANTREL_SHELL__` before any page script runs (only
// into the application's own pages); unit tests put a recording bridge in its
// place with setBridge.

export type EventDelivery = (event: string, payload: unknown) => void;

export interface Bridge {
  // The label of the window that shows this page.
  readonly label: string;
  // Sends one call message; resolves with "1" or "0" followed by the JSON text
  // of the reply value (resolve or reject).
  post(message: string): Promise<string>;
  // Receives every event the back end delivers to this page.
  subscribe(handler: EventDelivery): () => void;
}

let override: Bridge | null = null;

export function setBridge(bridge: Bridge | null): void {
  override = bridge;
}

export function bridge(): Bridge {
  if (override) return override;
  const injected = (globalThis as { __VANTREL_SHELL__?: Bridge }).__VANTREL_SHELL__;
  if (!injected) throw new Error("this page has no shell bridge");
  return injected;
}
