// The desktop shell's native dialogs as the pages use them.
import { invoke } from "@vantrel/shell/core";

// A warning question; true when the user confirms. The buttons read "Yes"
// and "No" unless the labels say otherwise.
export async function confirmWarning(title: string, message: string, labels: { ok?: string; cancel?: string } = {}): Promise<boolean> {
  try {
    const args = { title, message, kind: "warning", okLabel: labels.ok, cancelLabel: labels.cancel };
    return (await invoke<boolean>("plugin:dialog|ask", args)) === true;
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

export interface FileFilter {
  name: string;
  extensions: string[];
}

// One chosen file, or null when the chooser was cancelled; a refused call
// rejects.
export async function chooseFile(
  title: string,
  filters: FileFilter[],
  options: { canCreateDirectories?: boolean } = {},
): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", {
    title,
    multiple: false,
    directory: false,
    filters,
    ...options,
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}

export interface SaveDialog {
  title: string;
  // The folder the chooser starts in.
  folder: string;
  filters: FileFilter[];
}

// The path chosen to save to, or null when the chooser was cancelled.
export async function chooseSavePath({ title, folder, filters }: SaveDialog): Promise<string | null> {
  try {
    // A trailing "/" makes the chooser start inside the folder with no name filled in.
    const defaultPath = folder === "" || folder.endsWith("/") ? folder : folder + "/";
    const chosen = await invoke<string | null>("plugin:dialog|save", { title, defaultPath, canCreateDirectories: true, filters });
    return typeof chosen === "string" && chosen ? chosen : null;
  } catch {
    return null;
  }
}
