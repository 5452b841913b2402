import { describe, expect, it } from "vitest";
import { act } from "react";
import { calls, commandsSent, h, key, start, useLauncherHarness } from "./launcher_harness";

useLauncherHarness();

const GRANTED = { accessibility: true, reminders: true, contacts: false };

async function openPermissionView(): Promise<void> {
  await act(async () => h.store.update({ view: "permissions", backLabel: "Go back", query: "view rem" }));
  h.bridge.calls.length = 0;
}

describe("the reminders permission view", () => {
  it("asks for feature 5, reads the report again and opens the list once reminders are granted", async () => {
    h.answers = { get_macos_permissions_status_with_omit: { reminders: false } };
    await start();
    await openPermissionView();
    expect(document.querySelector(".reminders-permission")).not.toBeNull();

    await key("Enter", {}, document.body);
    expect(commandsSent()).toEqual(["request_macos_permission", "get_macos_permissions_status_with_omit"]);
    expect(calls("request_macos_permission")).toEqual([{ macPermission: "5" }]);
    expect(calls("get_macos_permissions_status_with_omit")).toEqual([{ omit: [8, 10] }]);
    // Still refused: the view stays and keeps no report.
    expect(h.store.get()).toMatchObject({ view: "permissions", permissions: null });

    h.answers.get_macos_permissions_status_with_omit = GRANTED;
    await key("Enter", {}, document.body);
    expect(h.store.get()).toMatchObject({ view: "reminderslist", permissions: GRANTED, query: "", backLabel: "" });
  });

  it("goes back to the search on Escape and shows a failed request as a notice", async () => {
    h.answers = { request_macos_permission: () => ({ ok: false, error: "no permissions program" }) };
    await start();
    await openPermissionView();
    await key("Enter", {}, document.body);
    expect(commandsSent()).toEqual(["request_macos_permission"]);
    expect(h.store.get()).toMatchObject({ view: "permissions", notice: { kind: "error", text: "no permissions program" } });

    await key("Escape", {}, document.body);
    expect(h.store.get()).toMatchObject({ view: "search-results", backLabel: "" });
  });
});
