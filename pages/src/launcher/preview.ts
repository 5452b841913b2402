// The file preview from the result list: the right Shift key opens the
// system preview panel on the selected file, folder or application and
// closes it again; while it is on, the panel follows the selection.
import { closeFilePreview, previewFile, type SearchRow } from "../contract/commands";
import { reportFailures } from "../page/page";
import { itemOf, text } from "./rows";
import type { LauncherStore } from "./store";

export const FOCUS_BACK_MS = 10;
const PREVIEW_KINDS = new Set(["File", "dir", "Application"]);
const FIELD_ID = "vudovovudi-input";

// The path a row is previewed by, or null when it cannot be previewed.
export function previewPath(row: SearchRow | undefined): string | null {
  const item = itemOf(row);
  if (!item || !PREVIEW_KINDS.has(text(item.kind))) return null;
  return text(item.path) || text(item.location) || null;
}

const field = () => document.getElementById(FIELD_ID) as HTMLInputElement | null;

export class FilePreview {
  private focusTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly store: LauncherStore) {}

  dispose(): void {
    if (this.focusTimer) clearTimeout(this.focusTimer);
    this.focusTimer = null;
  }

  private get selectedRow(): SearchRow | undefined {
    const s = this.store.get();
    return s.rows[s.selected];
  }

  private close(): void {
    this.store.update({ previewOpen: false });
    reportFailures("close_file_preview", closeFilePreview({ restorePrevious: false }));
  }

  private focusFieldSoon(): void {
    this.dispose();
    this.focusTimer = setTimeout(() => {
      this.focusTimer = null;
      field()?.focus();
    }, FOCUS_BACK_MS);
  }

  // The right Shift key.
  toggle(): void {
    const path = previewPath(this.selectedRow);
    if (path === null) return;
    if (this.store.get().previewOpen) {
      this.close();
      this.focusFieldSoon();
      return;
    }
    reportFailures("preview_file", previewFile({ path }));
    this.store.update({ previewOpen: true });
    field()?.blur();
  }

  // Escape: true when it closed the preview (the key goes no further).
  escape(): boolean {
    if (!this.store.get().previewOpen) return false;
    this.close();
    this.focusFieldSoon();
    return true;
  }

  // The search field took the focus.
  fieldFocused(): void {
    if (this.store.get().previewOpen) this.close();
  }

  // The selection moved by one row: the panel follows it, or closes on a
  // row that cannot be previewed and comes back on the next that can.
  selectionMoved(): void {
    if (!this.store.get().previewOpen) return;
    const path = previewPath(this.selectedRow);
    if (path !== null) reportFailures("preview_file", previewFile({ path }));
    else reportFailures("close_file_preview", closeFilePreview({ restorePrevious: false }));
  }

  // The search closed the panel ("cancel-preview-from-search").
  cancelledBySearch(): void {
    this.store.update({ previewOpen: false });
  }
}
