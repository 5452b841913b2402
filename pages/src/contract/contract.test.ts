import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RecordingBridge } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { getUserSettings, onNotificationShow, placeAndShowNotification } from "./commands";

describe("typed calls", () => {
  let bridge: RecordingBridge;

  beforeEach(() => {
    bridge = new RecordingBridge("settings");
    setBridge(bridge);
  });

  afterEach(() => {
    resetEvents();
    setBridge(null);
  });

  it("send the command's name and arguments and pass replies and refusals through", async () => {
    bridge.answer = (call) =>
      call.cmd === "get_user_settings" ? { ok: true, value: { defaultRealm: null } } : { ok: false, error: "window gone" };
    expect(await getUserSettings()).toEqual({ defaultRealm: null });
    await expect(placeAndShowNotification({ width: 200, height: 40 })).rejects.toBe("window gone");
    expect(bridge.calls).toEqual([
      { cmd: "get_user_settings", args: {} },
      { cmd: "place_and_show_notification", args: { width: 200, height: 40 } },
    ]);
  });

  it("hand a listener the payload of its event only", async () => {
    const heard: unknown[] = [];
    const stop = await onNotificationShow((text) => heard.push(text));
    bridge.deliver("notification-show", "Created Reminder");
    bridge.deliver("renderer-action", { act: "x" });
    await stop();
    bridge.deliver("notification-show", "after");
    expect(heard).toEqual(["Created Reminder"]);
  });
});
