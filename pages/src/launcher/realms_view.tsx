// The "All Realms" view's list, and the search field's placeholder while
// the launcher is in a realm.
import { useSyncExternalStore } from "react";
import { DEFAULT_PROMPT } from "../page/theme";
import { assetUrl } from "../page/paths";
import { realmLine } from "./realms";
import { text } from "./rows";
import type { LauncherSearch } from "./search";
import type { LauncherState } from "./store";

// Rows are 52.5 pixels high in a list 324 pixels high.
const ROW_PX = 52.5;
const LIST_PX = 324;

// The field's placeholder: a view's own, else the prompt, which in a realm
// gives way to the realm's name unless the theme set a prompt of its own.
export function realmPlaceholder(state: Pick<LauncherState, "placeholder" | "settings" | "realm">): string {
  if (state.placeholder) return state.placeholder;
  const prompt = text(state.settings?.prompt) || DEFAULT_PROMPT;
  if (state.realm && prompt === DEFAULT_PROMPT) return text(state.realm.name) || "Search Realm";
  return prompt;
}

export function AllRealmsList({ search }: { search: LauncherSearch }) {
  const state = useSyncExternalStore(search.store.subscribe, search.store.get);
  const shown = search.realms.shown();
  if (shown.length === 0) return <div className="realms-empty">No Realms found ...</div>;
  return (
    <ul className="result-list all-realms" style={{ height: LIST_PX, overflowY: "auto" }}>
      {shown.map((realm, i) => {
        const icon = text(realm.icon);
        return (
          <li
            key={text(realm.id) || i}
            className={i === state.realmSelected ? "result-row selected" : "result-row"}
            data-kind="Realm"
            style={{ height: ROW_PX }}
          >
            {icon ? (
              <img className="row-icon" alt="" src={assetUrl(icon)} />
            ) : (
              <span className="row-mark" aria-hidden="true">
                {text(realm.name).slice(0, 1).toUpperCase()}
              </span>
            )}
            <span className="row-text">
              <span className="row-name">{text(realm.name)}</span>
              <span className="row-detail">{realmLine(realm)}</span>
            </span>
            <span className="row-side">Realm</span>
          </li>
        );
      })}
    </ul>
  );
}
