import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RecordingBridge } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { callCommand, hideOwnWindow, listenTo } from "./page";
import { assetUrl, resourcePath } from "./paths";

let bridge: RecordingBridge;

beforeEach(() => {
  bridge = new RecordingBridge("settings");
  setBridge(bridge);
});

afterEach(() => {
  resetEvents();
  setBridge(null);
});

describe("page module", () => {
  it("calls commands by name and passes replies and refusals through", async () => {
    bridge.answer = (call) =>
      call.cmd === "get_user_settings" ? { ok: true, value: { theme: "dark" } } : { ok: false, error: "Command nope not found" };
    expect(await callCommand("get_user_settings")).toEqual({ theme: "dark" });
    await expect(callCommand("nope", { a: 1 })).rejects.toBe("Command nope not found");
    expect(bridge.calls).toEqual([
      { cmd: "get_user_settings", args: {} },
      { cmd: "nope", args: { a: 1 } },
    ]);
  });

  it("hands a listener the payload of its event only", async () => {
    const heard: unknown[] = [];
    const stop = await listenTo<string>("notification-show", (text) => heard.push(text));
    bridge.deliver("notification-show", "Created Reminder");
    bridge.deliver("renderer-action", { act: "x" });
    await stop();
    bridge.deliver("notification-show", "after");
    expect(heard).toEqual(["Created Reminder"]);
  });

  it("hides the window that shows the page", async () => {
    await hideOwnWindow();
    expect(bridge.calls).toEqual([{ cmd: "plugin:window|hide", args: { label: "settings" } }]);
  });

  it("joins names to the resource folder and turns paths into asset addresses", async () => {
    bridge.answer = (call) => ({
      ok: true,
      value: call.cmd === "plugin:path|resolve_directory" ? "/opt/vantrel/resources" : (call.args.paths as string[]).join("/"),
    });
    expect(await resourcePath("sounds", "start.mp3")).toBe("/opt/vantrel/resources/sounds/start.mp3");
    expect(bridge.calls[1]).toEqual({ cmd: "plugin:path|join", args: { paths: ["/opt/vantrel/resources", "sounds", "start.mp3"] } });
    expect(assetUrl("/home/ada/a b.png")).toBe("asset://localhost/%2Fhome%2Fada%2Fa%20b.png");
  });
});
