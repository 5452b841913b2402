import { describe, expect, it } from "vitest";
import { calls, click, deliver, h, key, row, showRows, start, useLauncherHarness } from "./launcher_harness";

useLauncherHarness();

const bar = () => document.querySelector(".browser-bar");
const address = () => document.querySelector(".browser-address")?.textContent;
const favicon = () => document.querySelector<HTMLImageElement>(".browser-favicon")?.src ?? null;
const webSearch = { name: "Search the Web", kind: "Search the Web", origin: "vantrel", type: "Search the web for this query" };

async function searchInVantrel() {
  await start({ searchWebInVantrel: true });
  await showRows([row(webSearch)], "https://a.example/");
  await key("Enter");
}

describe("the browser bar", () => {
  it("shows the address asked for until a page reports its address and icon", async () => {
    await searchInVantrel();
    expect(calls("activate")).toMatchObject([{ act: { object: { name: "Search the Web", query: "https://a.example/" } } }]);
    expect(address()).toBe("https://a.example/");
    expect(bar()?.getAttribute("data-loaded")).toBe("false");
    expect(document.querySelector(".browser-loading")).not.toBeNull();

    const events: [unknown, string, string | null][] = [
      [{ url: "https://a.example/home", favicon: "https://a.example/icon.png" }, "https://a.example/home", "https://a.example/icon.png"],
      // No icon in the payload keeps the one shown; an empty address is no page.
      [{ url: "https://a.example/next", favicon: "" }, "https://a.example/next", "https://a.example/icon.png"],
      [{ url: "", favicon: "https://b.example/i.png" }, "https://a.example/next", "https://a.example/icon.png"],
    ];
    for (const [payload, shown, icon] of events) {
      await deliver("web-finished", payload);
      expect(address(), JSON.stringify(payload)).toBe(shown);
      expect(favicon()).toBe(icon);
    }
    expect(bar()?.getAttribute("data-loaded")).toBe("true");
    expect(document.querySelector(".browser-loading")).toBeNull();
  });

  it("is not shown while searches open in the default browser, until a page of the in-app browser loads", async () => {
    await start({ searchWebInVantrel: false });
    await showRows([row(webSearch)], "cats");
    await key("Enter");
    expect(bar()).toBeNull();
    await deliver("web-finished", { url: "https://a.example/", favicon: "" });
    expect(address()).toBe("https://a.example/");
  });

  it("steers the browser with its buttons and closes it with its close button or Escape", async () => {
    await searchInVantrel();
    for (const label of ["Back", "Forward", "Reload"]) await click(document.querySelector(`.browser-bar [aria-label=${label}]`));
    expect(calls("browser_action")).toEqual([{ act: "back" }, { act: "forward" }, { act: "reload" }]);

    await click(document.querySelector(".browser-close"));
    expect(calls("action")).toContainEqual({ act: "close-web-browser" });
    expect(bar()).toBeNull();
    expect(document.querySelector(".status")?.textContent).toBe("Vantrel");

    await deliver("web-finished", { url: "https://a.example/", favicon: "" });
    h.bridge.calls.length = 0;
    await key("Escape");
    expect(calls("action")).toEqual([{ act: "close-web-browser" }]);
    expect(bar()).toBeNull();
  });
});
