// The reminders permission view: shown instead of the reminders views while
// reminders may not be used. Enter asks for the access (feature 5 of the
// permissions program), then reads the permission report again; once it
// grants reminders the page keeps the report and opens the reminders list.
// Escape goes back to the search.
import { useEffect, useRef } from "react";
import { getMacosPermissionsStatusWithOmit, requestMacosPermission } from "../contract/commands";
import { failureText } from "../page/page";
import type { LauncherSearch } from "./search";

export const PERMISSIONS_VIEW = "permissions";
export const REMINDERS_LIST_VIEW = "reminderslist";
const REMINDERS_FEATURE = "5";
// The permission report's slow script probes (Notes, System Events) stay out.
export const UNPROBED_PERMISSIONS = [8, 10];

export async function requestRemindersAccess(search: LauncherSearch): Promise<void> {
  const store = search.store;
  try {
    // The reply says nothing the report does not: it is awaited, not read.
    await requestMacosPermission({ macPermission: REMINDERS_FEATURE });
    const report = await getMacosPermissionsStatusWithOmit({ omit: UNPROBED_PERMISSIONS });
    if (report?.reminders !== true) return;
    store.update({ permissions: report });
    search.reset();
    store.update({ view: REMINDERS_LIST_VIEW });
  } catch (failure) {
    store.update({ notice: { kind: "error", text: failureText(failure) } });
  }
}

export function RemindersPermissionView({ search }: { search: LauncherSearch }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Enter") {
        event.preventDefault();
        void requestRemindersAccess(search);
      } else if (event.key === "Escape") {
        search.reset();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [search]);
  return (
    <div className="reminders-permission" ref={box} tabIndex={-1}>
      <h2>Reminders access</h2>
      <p>Vantrel needs access to your reminders to create and show them.</p>
      <p className="reminders-permission-hint">Press Enter to allow access</p>
    </div>
  );
}
