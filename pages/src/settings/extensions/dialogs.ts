// The desktop shell's native dialogs as the extension sections use them.
import { invoke } from "@vantrel/shell/core";

// A warning question; true when the user confirms.
export async function confirmWarning(title: string, message: string): Promise<boolean> {
  try {
    return (await invoke<boolean>("plugin:dialog|ask", { title, message, kind: "warning" })) === true;
  } catch {
    return false;
  }
}

export function showError(title: string, message: string): void {
  invoke("plugin:dialog|message", { title, message, kind: "error" }).catch(() => {});
}

// A chosen folder, or null when the chooser was cancelled.
export async function chooseFolder(title: string): Promise<string | null> {
  try {
    const folder = await invoke<string | null>("plugin:dialog|open", { directory: true, multiple: false, title });
    return typeof folder === "string" && folder ? folder : null;
  } catch {
    return null;
  }
}
