import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { setFailureReporter } from "../page/page";
import { startToastPage } from "./toast";
import css from "./notification.css?raw";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: RecordingBridge;
let root: Root;
// What reached the page's error path, as [what, failure].
let failures: [string, unknown][] = [];
// The toast's box as layout would give it; jsdom lays nothing out.
let box = { width: 236.4, height: 51.2 };

function start(answer?: (call: RecordedCall) => Answer | Promise<Answer>) {
  bridge = new RecordingBridge("notification", answer);
  setBridge(bridge);
  act(() => {
    root = startToastPage();
  });
}

const notice = (text: unknown) => act(() => bridge.deliver("notification-show", text));
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
// Lets the bridge's replies and the page's handlers of them run.
const settle = () => act(async () => {});
const shown = () => document.querySelector(".toast")?.textContent ?? null;
const places = () => bridge.calls.filter((c) => c.cmd === "place_and_show_notification").map((c) => c.args);
const hides = () => bridge.calls.filter((c) => c.cmd === "plugin:window|hide");

beforeEach(() => {
  failures = [];
  setFailureReporter((what, failure) => failures.push([what, failure]));
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="root"></div>';
  box = { width: 236.4, height: 51.2 };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ x: 0, y: 0, top: 0, left: 0, right: box.width, bottom: box.height, ...box, toJSON() {} }) as DOMRect,
  );
});

afterEach(() => {
  act(() => root.unmount());
  resetEvents();
  setBridge(null);
  setFailureReporter(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("toast page start", () => {
  it("asks for the listener, then says it is ready without waiting, and shows nothing", () => {
    // The registration never settles: readiness must not wait for it.
    start((call) => (call.cmd === "plugin:event|listen" ? new Promise<Answer>(() => {}) : { ok: true, value: null }));
    expect(bridge.calls).toEqual([
      { cmd: "plugin:event|listen", args: { event: "notification-show" } },
      { cmd: "notification_ready", args: {} },
    ]);
    expect(document.getElementById("root")!.innerHTML).toBe("");
  });

  it("hears the notices that readiness sends at once", () => {
    start((call) => {
      if (call.cmd === "notification_ready") bridge.deliver("notification-show", "queued");
      return { ok: true, value: null };
    });
    expect(shown()).toBe("queued");
  });
});

describe("toast page notices", () => {
  beforeEach(() => start());

  it("shows a notice and asks for a window of the toast's size, at least 120 by 40", () => {
    const table: [{ width: number; height: number }, { width: number; height: number }][] = [
      [
        { width: 236.4, height: 51.2 },
        { width: 237, height: 52 },
      ],
      [
        { width: 200, height: 40 },
        { width: 200, height: 40 },
      ],
      [
        { width: 100, height: 20 },
        { width: 120, height: 40 },
      ],
      [
        { width: 119.01, height: 39.01 },
        { width: 120, height: 40 },
      ],
      [
        { width: 120.01, height: 40.5 },
        { width: 121, height: 41 },
      ],
    ];
    table.forEach(([measured, sent], i) => {
      box = measured;
      notice(`notice ${i}`);
      expect(shown()).toBe(`notice ${i}`);
      expect(places().at(-1)).toEqual(sent);
    });
    expect(places()).toHaveLength(table.length);
  });

  it("replaces the toast with a newer notice and hides 2,800 ms after the last one", () => {
    notice("first");
    wait(1000);
    box = { width: 310, height: 52 };
    notice("second");
    expect(shown()).toBe("second");
    expect(places()).toEqual([
      { width: 237, height: 52 },
      { width: 310, height: 52 },
    ]);
    wait(2799);
    expect(shown()).toBe("second");
    expect(hides()).toHaveLength(0);
    wait(1);
    expect(shown()).toBeNull();
    expect(document.getElementById("root")!.innerHTML).toBe("");
    expect(hides()).toEqual([{ cmd: "plugin:window|hide", args: { label: "notification" } }]);
  });

  it("shows the same text again as a new toast and restarts its time", () => {
    notice("Created Reminder");
    wait(2000);
    notice("Created Reminder");
    expect(places()).toHaveLength(2);
    wait(2000);
    expect(shown()).toBe("Created Reminder");
    wait(800);
    expect(shown()).toBeNull();
  });

  it("hides at once on a click, and a later notice shows again", () => {
    notice("click me");
    act(() => (document.querySelector(".toast") as HTMLElement).click());
    expect(shown()).toBeNull();
    expect(hides()).toHaveLength(1);
    wait(5000);
    expect(hides()).toHaveLength(1); // the timer went with the toast
    notice("next");
    expect(shown()).toBe("next");
    expect(places()).toHaveLength(2);
  });

  it("keeps only the last notice of a burst, for the full time", () => {
    for (const text of ["one", "two", "three", "four"]) notice(text);
    expect(shown()).toBe("four");
    expect(document.querySelectorAll(".toast")).toHaveLength(1);
    wait(2799);
    expect(shown()).toBe("four");
    wait(1);
    expect(shown()).toBeNull();
    expect(hides()).toHaveLength(1);
  });

  it("shows an empty text as a toast too", () => {
    notice("");
    expect(document.querySelectorAll(".toast")).toHaveLength(1);
    expect(places()).toHaveLength(1);
  });
});

describe("toast page failures", () => {
  it("goes on when placing fails, and clears the toast when hiding fails", async () => {
    const failing = new Set(["place_and_show_notification", "plugin:window|hide"]);
    start((call) => (failing.has(call.cmd) ? { ok: false, error: "window gone" } : { ok: true, value: null }));
    notice("still here");
    await settle();
    expect(shown()).toBe("still here");
    wait(2800);
    await settle();
    expect(hides()).toHaveLength(1);
    expect(shown()).toBeNull();
    notice("again");
    await settle();
    expect(shown()).toBe("again");
    act(() => (document.querySelector(".toast") as HTMLElement).click());
    await settle();
    expect(shown()).toBeNull();
    expect(hides()).toHaveLength(2);
    expect(failures).toEqual([
      ["place_and_show_notification", "window gone"],
      ["hiding the toast window", "window gone"],
      ["place_and_show_notification", "window gone"],
      ["hiding the toast window", "window gone"],
    ]);
  });

  it("sends a failure reply of placing to the error path too", async () => {
    const reply = { success: false, message: "Window not found" };
    start((call) => ({ ok: true, value: call.cmd === "place_and_show_notification" ? reply : null }));
    notice("shown anyway");
    await settle();
    expect(shown()).toBe("shown anyway");
    expect(failures).toEqual([["place_and_show_notification", reply]]);
  });

  it("shows nothing and fails nothing when the back end refuses the listener and readiness", async () => {
    start(() => ({ ok: false, error: "Command notification_ready not allowed" }));
    await settle();
    expect(bridge.commands()).toEqual(["plugin:event|listen", "notification_ready"]);
    expect(shown()).toBeNull();
    expect(failures.map(([what]) => what).sort()).toEqual(["listening to notification-show", "notification_ready"]);
  });
});

describe("toast look", () => {
  // The toast's colours, border and shadows in the light and the dark appearance.
  function toastRule(inDark: boolean): CSSStyleDeclaration {
    const style = document.createElement("style");
    style.textContent = css;
    document.head.append(style);
    const rules = [...style.sheet!.cssRules];
    style.remove();
    const scope = inDark
      ? [
          ...(rules.find((r) => r instanceof CSSMediaRule && r.conditionText.includes("prefers-color-scheme: dark")) as CSSMediaRule)
            .cssRules,
        ]
      : rules;
    return (scope.find((r) => r instanceof CSSStyleRule && r.selectorText === ".toast") as CSSStyleRule).style;
  }

  it.each([
    ["light", false, "#1c1c1e", "#f6f6f6eb", "0.5px solid #0000001f", "0 1px 2px #00000014, 0 12px 32px #0000002e"],
    ["dark", true, "#f5f5f7", "#28282af0", "0.5px solid #ffffff14", "0 1px 2px #00000059, 0 12px 32px #0000008c"],
  ])("%s appearance", (_name, inDark, color, background, border, shadow) => {
    const rule = toastRule(inDark);
    // The style sheet's values and the expected ones, both in the parser's own form.
    const scratch = document.createElement("div").style;
    const written = (property: string, value: string) => {
      scratch.setProperty(property, value);
      return scratch.getPropertyValue(property);
    };
    const table: [string, string][] = [
      ["color", color],
      ["background-color", background],
      ["border", border],
      ["box-shadow", shadow],
    ];
    for (const [property, value] of table) {
      expect(written(property, value)).not.toBe("");
      expect([property, rule.getPropertyValue(property)]).toEqual([property, written(property, value)]);
    }
  });

  it("is one clipped line between 200 and 480 pixels, in the system font", () => {
    const rule = toastRule(false);
    const expected: [string, string][] = [
      ["display", "inline-block"],
      ["min-width", "200px"],
      ["max-width", "480px"],
      ["padding", "14px 20px"],
      ["box-sizing", "border-box"],
      ["white-space", "nowrap"],
      ["overflow", "hidden"],
      ["text-align", "center"],
      ["border-radius", "28px"],
      ["cursor", "pointer"],
      ["user-select", "none"],
    ];
    for (const [property, value] of expected) expect([property, rule.getPropertyValue(property)]).toEqual([property, value]);
    expect(rule.getPropertyValue("font")).toMatch(/^16px\s*\/\s*1\.45 -apple-system, BlinkMacSystemFont, sans-serif$/);
  });
});
