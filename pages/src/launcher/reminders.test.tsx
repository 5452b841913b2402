import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import {
  calls,
  click,
  commandsSent,
  deliver,
  field,
  h,
  key,
  row,
  settle,
  showRows,
  start,
  typeInto,
  useLauncherHarness,
} from "./launcher_harness";
import { badgeTitle, compactDistance, listColours, orderReminders, parseQuickReminder, type Reminder } from "./reminders";

useLauncherHarness();

const NOW = new Date(2025, 2, 3, 10, 0);
const HOUR = 3600_000;
const iso = (offset: number) => new Date(NOW.getTime() + offset).toISOString().replace(".000", "");
// Distances shown in the list are counted from the real clock.
const fromNow = (offset: number) => new Date(Date.now() + offset).toISOString().replace(/\.\d+Z$/, "Z");

const LISTS = [
  { name: "Home", color: "#FFCC00" },
  { name: "Work", color: "#1E3A8A" },
  { name: "Shopping", color: "#34C759" },
];

const reminder = (id: string, extra: Partial<Reminder> = {}): Reminder => ({
  id,
  title: id,
  note: null,
  list: "Home",
  complete: false,
  dueDate: null,
  completionDate: null,
  priority: 0,
  ...extra,
});

const loaded = (data: Record<string, unknown>) => deliver("renderer-action", { act: "reminders-loaded", data });

// The quick-reminder row for `query`, as the search answers it.
const quickRow = (query: string) =>
  row({ kind: "Quick Reminder", origin: "vantrel", name: query.slice(2) || "Start typing a reminder" }, 10000);

describe("the quick reminder's text", () => {
  it("takes the priority from the marks, the first date as UTC and the title without the date words", () => {
    const tomorrowAt5 = new Date(2025, 2, 4, 17, 0).toISOString();
    const cases: [string, string, number, string | null][] = [
      // The spaces the removals leave stay.
      ["r Call mom tomorrow at 5pm !!!", "Call mom  ", 3, tomorrowAt5],
      ["r Pay rent!", "Pay rent!", 1, null],
      ["r Pay rent !", "Pay rent", 1, null],
      ["r Pay rent!!", "Pay rent", 2, null],
      ["r !!!", "", 3, null],
      ["r Meet Ada on monday at 9am", "Meet Ada ", 0, new Date(2025, 2, 3, 9, 0).toISOString()],
      ["r Submit report by friday", "Submit report", 0, new Date(2025, 1, 28, 12, 0).toISOString()],
      ["r Pick up the parcel in 2 hours", "Pick up the parcel ", 0, new Date(NOW.getTime() + 2 * HOUR).toISOString()],
    ];
    for (const [query, title, priority, dueDate] of cases) {
      expect(parseQuickReminder(query, NOW), query).toEqual({ title, priority, dueDate });
    }
  });
});

describe("the reminders the page starts with", () => {
  it("asks for them a moment after the settings and keeps the first event's lists and most urgent reminder", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await start();
    expect(calls("load_reminders_in_background")).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls("load_reminders_in_background")).toEqual([{}]);

    const urgent = reminder("Call Ada", { dueDate: iso(HOUR) });
    await loaded({ lists: LISTS, defaultReminderList: "Work", mostUrgentReminder: urgent });
    expect(h.store.get()).toMatchObject({ reminderLists: LISTS, currentList: LISTS[1], urgentReminder: urgent });
    // A later event changes nothing.
    await loaded({ lists: [LISTS[2]], defaultReminderList: "Shopping", mostUrgentReminder: null });
    expect(h.store.get()).toMatchObject({ currentList: LISTS[1], urgentReminder: urgent });
  });

  it("makes the first list current when the saved default names no loaded list", async () => {
    await start({ defaultReminderList: "Gone" });
    await loaded({ lists: LISTS, defaultReminderList: "Gone", mostUrgentReminder: null });
    expect(h.store.get().currentList).toEqual(LISTS[0]);
    expect(h.store.get().settings?.defaultReminderList).toBe("Home");
  });
});

describe("the quick reminder", () => {
  async function typeQuick(query: string) {
    await showRows([quickRow(query)], query);
  }

  it("cycles the list with the right-hand Option key and creates the reminder in it", async () => {
    await start();
    await loaded({ lists: LISTS, defaultReminderList: "Home", mostUrgentReminder: null });
    await typeQuick("r milk !!");
    expect(document.querySelector(".quick-reminder-list")?.textContent).toBe("Home");
    const option = { code: "AltRight" };
    await key("Alt", option, field());
    await key("Alt", option, field());
    expect(h.store.get().currentList?.name).toBe("Shopping");
    await key("Alt", option, field());
    expect(h.store.get().currentList?.name).toBe("Home");
    await key("Alt", { ...option, shiftKey: true }, field());
    expect(document.querySelector(".quick-reminder-list")?.textContent).toBe("Shopping");

    h.answers.create_reminder = { success: true, message: "Created Reminder" };
    await key("Enter", {}, field());
    expect(calls("create_reminder")).toEqual([{ args: { title: "milk ", list: "Shopping", due_date: null, priority: 2 } }]);
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(h.store.get()).toMatchObject({ query: "", view: "search-results" });
    expect(h.store.get().settings?.defaultReminderList).toBe("Shopping");
  });

  it("asks for a title, shows a refusal in a dialog and a failed call as a notice", async () => {
    await start();
    await loaded({ lists: LISTS, defaultReminderList: "Home", mostUrgentReminder: null });
    await typeQuick("r !!!");
    await key("Enter", {}, field());
    expect(commandsSent()).toEqual([]);
    expect(h.store.get().notice).toEqual({ kind: "info", text: "Reminders must have a title" });

    h.answers.create_reminder = { success: false, message: "Failed to create reminder" };
    await typeQuick("r milk");
    await key("Enter", {}, field());
    expect(document.querySelector(".confirm-title")?.textContent).toBe("Couldn't create reminder");
    expect(document.querySelector(".confirm-text")?.textContent).toBe("Failed to create reminder");
    expect([...document.querySelectorAll(".confirm-buttons button")].map((b) => b.textContent)).toEqual(["Ok"]);
    expect(h.store.get().query).toBe("r milk");
    await click(document.querySelector(".confirm-accept"));
    expect(h.store.get().confirm).toBeNull();

    h.answers.create_reminder = () => ({ ok: false, error: "no reminders program" });
    await typeQuick("r milk");
    await key("Enter", {}, field());
    expect(h.store.get().notice).toEqual({ kind: "error", text: "no reminders program" });
  });

  it("hints at saving once a space follows the r", async () => {
    await start();
    await typeInto(field(), "r");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), "r ");
      field().dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: " " }));
    });
    await settle();
    expect(h.store.get().returnHint).toBe("Save Quick Reminder");
  });
});

describe("the reminders list", () => {
  it("orders open reminders due ahead, past due, undated, then completed ones", () => {
    const list = [
      reminder("done-early", { complete: true, completionDate: iso(-5 * HOUR) }),
      reminder("undated-low", { priority: 1 }),
      reminder("due-yesterday", { dueDate: iso(-24 * HOUR) }),
      reminder("done-late", { complete: true, completionDate: iso(-HOUR), dueDate: iso(-2 * HOUR) }),
      reminder("due-in-hour", { dueDate: iso(HOUR) }),
      reminder("due-an-hour-ago", { dueDate: iso(-HOUR) }),
      reminder("undated-high", { priority: 3 }),
      reminder("due-in-day", { dueDate: iso(24 * HOUR) }),
    ];
    expect(orderReminders(list, NOW).map((r) => r.id)).toEqual([
      "due-in-hour",
      "due-in-day",
      "due-an-hour-ago",
      "due-yesterday",
      "undated-high",
      "undated-low",
      "done-late",
      "done-early",
    ]);
    // Toggled by the page: completed goes with the completed ones, re-opened
    // with the undated open ones whatever its due date.
    const ids = (toggled: { id: string; complete: boolean }) => orderReminders(list, NOW, toggled).map((r) => r.id);
    expect(ids({ id: "due-in-hour", complete: true }).indexOf("due-in-hour")).toBeGreaterThan(5);
    expect(ids({ id: "done-late", complete: false }).slice(4, 7)).toEqual(["undated-high", "undated-low", "done-late"]);
  });

  it("colours text darker on a light list colour and lighter on a dark one", () => {
    expect(listColours("#FFCC00")).toEqual({ background: "#FFCC00", text: "#B38F00" });
    expect(listColours("#1E3A8A")).toEqual({ background: "#1E3A8A", text: "#2A51C1" });
  });

  const loadedList = [
    reminder("b", { title: "Buy milk", dueDate: fromNow(-24 * HOUR), list: "Work" }),
    reminder("a", { title: "Call Ada", dueDate: fromNow(HOUR + 60_000), priority: 2, note: "about the invoice" }),
    reminder("d", { title: "Old task", complete: true, completionDate: fromNow(-2 * HOUR) }),
    reminder("c", { title: "Water plants" }),
  ];
  const titles = () => [...document.querySelectorAll(".reminder-title")].map((t) => t.textContent);
  const selected = () => document.querySelector(".reminder-row.selected .reminder-title")?.textContent;

  async function openList() {
    h.answers.get_all_reminders = loadedList;
    h.answers.get_all_reminder_lists = LISTS;
    await start();
    // The text that found the list's entry does not filter the list.
    await act(async () => h.store.update({ view: "reminderslist", query: "view rem" }));
    await settle();
  }

  it("shows the rows in order with their badges, colours and details", async () => {
    await openList();
    expect(field().placeholder).toBe("Search reminders");
    expect(field().value).toBe("");
    const rows = [...document.querySelectorAll(".reminder-row")];
    expect(rows.map((r) => r.querySelector(".reminder-check")!.textContent)).toEqual(["○", "○", "○", "✓"]);
    expect(rows.map((r) => r.querySelector(".reminder-due")?.textContent ?? null)).toEqual(["in 1 hour", "1 day past due", null, null]);
    expect(rows[1].querySelector(".reminder-due")!.className).toContain("past-due");
    expect(rows[0].querySelector(".reminder-priority")!.textContent).toBe("!! ");
    expect(rows.map((r) => r.querySelector(".reminder-detail")!.textContent)).toEqual([
      "about the invoice",
      "",
      "",
      "Completed 2 hours ago",
    ]);
    expect((rows[1].querySelector(".reminder-list") as HTMLElement).style.background).toBe("rgb(30, 58, 138)");
    expect(h.store.get().returnHint).toBe("Mark as complete");
  });

  it("keeps the highlighted row in sight", async () => {
    const scrolled: string[] = [];
    const proto = Element.prototype as unknown as { scrollIntoView?: (this: Element) => void };
    proto.scrollIntoView = function () {
      scrolled.push(this.querySelector(".reminder-title")?.textContent ?? "");
    };
    try {
      await openList();
      await key("ArrowUp", {}, field());
      expect(scrolled.at(-1)).toBe("Old task");
    } finally {
      delete proto.scrollIntoView;
    }
  });

  it("moves with wrap-around, toggles, opens and deletes the highlighted reminder, and filters by the field", async () => {
    await openList();
    await key("ArrowUp", {}, field());
    expect(selected()).toBe("Old task");
    expect(h.store.get().returnHint).toBe("Mark as incomplete");
    await key("Tab", {}, field());
    expect(selected()).toBe("!! Call Ada");
    await key("Tab", { shiftKey: true }, field());
    expect(selected()).toBe("Old task");

    h.bridge.calls.length = 0;
    h.answers.mark_reminder_incomplete = { success: true, message: "Old task marked incomplete" };
    await key("Enter", {}, field());
    expect(calls("mark_reminder_incomplete")).toEqual([{ list: "Home", id: "d", title: "Old task" }]);
    expect(commandsSent()).toContain("get_all_reminders");

    // A refused toggle leaves the list as it was.
    h.bridge.calls.length = 0;
    await key("ArrowDown", {}, field());
    h.answers.mark_reminder_complete = { success: false, message: "Failed to mark reminder complete" };
    await key("Enter", {}, field());
    expect(commandsSent()).toEqual(["mark_reminder_complete"]);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Failed to mark reminder complete" });

    h.bridge.calls.length = 0;
    h.answers.delete_reminder = { success: true, message: "Call Ada deleted" };
    await key("Backspace", { ctrlKey: true }, field());
    expect(calls("delete_reminder")).toEqual([{ id: "a", name: "Call Ada" }]);
    expect(commandsSent()).toContain("get_all_reminders");

    await typeInto(field(), "invoice");
    expect(titles()).toEqual(["!! Call Ada"]);
    await typeInto(field(), "zzzz");
    expect(document.querySelector(".reminders-empty")?.textContent).toBe("No reminders found ...");
    expect(h.store.get().returnHint).toBe("Complete Reminders");

    await typeInto(field(), "plants");
    h.bridge.calls.length = 0;
    await key("Enter", { metaKey: true }, field());
    expect(calls("open_reminder")).toEqual([{ reminderId: "c" }]);
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(h.store.get().view).toBe("search-results");
  });
});

describe("the new-reminder form", () => {
  const input = (selector: string) => document.querySelector(selector) as HTMLInputElement;

  async function openForm() {
    h.answers.get_all_reminder_lists = LISTS;
    await start();
    await loaded({ lists: LISTS, defaultReminderList: "Work", mostUrgentReminder: null });
    await act(async () => h.store.update({ view: "reminders/new" }));
    await settle();
  }

  it("sends the fields as typed with the chosen list and priority, on Enter outside the notes", async () => {
    await openForm();
    expect(document.activeElement).toBe(input(".reminder-form-title"));
    expect(input(".reminder-form-title").placeholder).toBe("Remember to...");
    expect(document.querySelector(".reminder-form-list .reminder-choice-button")!.textContent).toBe("Work");

    await key("Enter", {}, input(".reminder-form-title"));
    expect(calls("create_reminder")).toEqual([]);
    expect(h.store.get().notice).toEqual({ kind: "info", text: "Reminders must have a title" });

    await typeInto(input(".reminder-form-title"), 'Pay "rent" $(x)');
    await act(async () => {
      const note = document.querySelector(".reminder-form-note") as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(note, "line one");
      note.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    await key("Enter", {}, document.querySelector(".reminder-form-note")!);
    await typeInto(input(".reminder-form-due"), "next wed at 10:30am");
    await click(document.querySelector(".reminder-form-priority .reminder-choice-button"));
    await typeInto(input(".reminder-form-priority input"), "hi");
    await key("Enter", {}, input(".reminder-form-priority input"));
    expect(document.querySelector(".reminder-form-priority .reminder-choice-button")!.textContent).toBe("High");
    await click(document.querySelector(".reminder-form-list .reminder-choice-button"));
    await click([...document.querySelectorAll(".reminder-form-list li button")].find((b) => b.textContent === "Shopping")!);
    expect(calls("create_reminder")).toEqual([]);

    h.answers.create_reminder = { success: true, message: "Created Reminder" };
    await key("Enter", { shiftKey: true }, input(".reminder-form-due"));
    expect(calls("create_reminder")).toEqual([]);
    await key("Enter", {}, input(".reminder-form-due"));
    expect(calls("create_reminder")).toEqual([
      { args: { title: 'Pay "rent" $(x)', list: "Shopping", note: "line one", due_date: "next wed at 10:30am", priority: 3 } },
    ]);
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(h.store.get().view).toBe("search-results");
    expect(h.store.get().settings?.defaultReminderList).toBe("Shopping");
  });

  it("shows a refusal in the dialog and as a notice", async () => {
    await openForm();
    h.answers.create_reminder = { success: false, message: "Could not understand the due date" };
    await typeInto(input(".reminder-form-title"), "Call Ada");
    await key("Enter", {}, input(".reminder-form-title"));
    expect(calls("create_reminder")).toEqual([{ args: { title: "Call Ada", list: "Work", note: null, due_date: null, priority: null } }]);
    expect(h.store.get().confirm?.title).toBe("Couldn't create reminder");
    expect(h.store.get().confirm?.text).toBe("Could not understand the due date");
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Could not understand the due date" });
    expect(h.store.get().view).toBe("reminders/new");
  });
});

describe("the most-urgent badge", () => {
  it("cuts long titles at 22 characters and writes distances short", () => {
    expect(badgeTitle("Call the plumber about it")).toBe("Call the plumber about... ");
    expect(badgeTitle("Call the plumber about")).toBe("Call the plumber about");
    const cases: [number, string][] = [
      [3 * HOUR, "3h"],
      [-2 * 24 * HOUR, "2d"],
      [20_000, "<1m"],
      [10 * 60_000, "10m"],
      [14 * 24 * HOUR, "14d"],
      [60 * 24 * HOUR, "2mo"],
      [400 * 24 * HOUR, "1y"],
      [500 * 24 * HOUR, ">1y"],
    ];
    for (const [offset, text] of cases) expect(compactDistance(iso(offset), NOW), text).toBe(text);
  });

  it("shows while the plain search shows and completes the reminder on a hovered click", async () => {
    const urgent = reminder("u", { title: "Renew the passport before May", dueDate: fromNow(3 * HOUR + 60_000), list: "Work" });
    await start({ reminderNotificationVisible: true });
    await loaded({ lists: LISTS, defaultReminderList: "Work", mostUrgentReminder: urgent });
    const badge = () => document.querySelector(".urgent-reminder");
    expect(badge()?.textContent).toBe("Renew the passport bef... 3h");
    expect((document.querySelector(".urgent-ring") as HTMLElement).style.borderColor).toBe("rgb(30, 58, 138)");

    for (const hiding of [{ view: "reminderslist" }, { notice: { kind: "info" as const, text: "x" } }]) {
      await act(async () => h.store.update(hiding));
      expect(badge()).toBeNull();
      await act(async () => h.store.update({ view: "search-results", notice: null }));
    }
    await act(async () => h.store.updateSettings({ reminderNotificationVisible: false }));
    expect(badge()).toBeNull();
    await act(async () => h.store.updateSettings({ reminderNotificationVisible: true }));

    h.answers.mark_reminder_complete = { success: true, message: "done" };
    await click(badge());
    expect(calls("mark_reminder_complete")).toEqual([]);
    await act(async () => badge()!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    expect(badge()?.textContent).toBe("✓Click to complete task");
    await click(badge());
    expect(calls("mark_reminder_complete")).toEqual([{ list: "Work", id: "u", title: "Renew the passport before May" }]);
    expect(badge()).toBeNull();
  });
});
