// The launcher's confirmation dialog: confirming, or Enter while it shows,
// accepts; cancelling or a click beside it closes it.
import { useEffect } from "react";
import { useStorePart, type LauncherStore } from "./store";

export function ConfirmDialog({ store }: { store: LauncherStore }) {
  const confirm = useStorePart(store, (s) => s.confirm);
  useEffect(() => {
    if (!confirm) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Enter") {
        event.preventDefault();
        event.stopPropagation();
        confirm.onConfirm();
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        confirm.onCancel();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [confirm]);
  if (!confirm) return null;
  return (
    <div className="confirm-backdrop" onClick={() => confirm.onCancel()}>
      <div className="confirm-dialog" role="alertdialog" aria-label={confirm.title} onClick={(e) => e.stopPropagation()}>
        <h2 className="confirm-title">{confirm.title}</h2>
        <p className="confirm-text">{confirm.text}</p>
        <div className="confirm-buttons">
          {!confirm.single && (
            <button type="button" className="confirm-cancel" onClick={() => confirm.onCancel()}>
              Cancel
            </button>
          )}
          <button type="button" className="confirm-accept" onClick={() => confirm.onConfirm()}>
            {confirm.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
