// The "hiddenitems" view's list: one row per hidden item shown.
import { useSyncExternalStore } from "react";
import { hiddenLine } from "./hidden_items";
import { text } from "./rows";
import type { LauncherSearch } from "./search";

// Rows are 52.5 pixels high in a list 324 pixels high.
const ROW_PX = 52.5;
const LIST_PX = 324;

export function HiddenItemsList({ search }: { search: LauncherSearch }) {
  useSyncExternalStore(search.store.subscribe, search.store.get);
  const hidden = search.hidden;
  const shown = hidden.shown();
  if (shown.length === 0) return <div className="hidden-items-empty">No hidden items found ...</div>;
  return (
    <ul className="result-list hidden-items" style={{ height: LIST_PX, overflowY: "auto" }}>
      {shown.map((item, i) => (
        <li
          key={item.id}
          className={i === hidden.selected ? "result-row selected" : "result-row"}
          data-kind={text(item.kind)}
          style={{ height: ROW_PX }}
        >
          <span className="row-mark" aria-hidden="true">
            {(text(item.kind) || "·").slice(0, 1).toUpperCase()}
          </span>
          <span className="row-text">
            <span className="row-name">{text(item.name)}</span>
            <span className="row-detail">{hiddenLine(item)}</span>
          </span>
        </li>
      ))}
    </ul>
  );
}
