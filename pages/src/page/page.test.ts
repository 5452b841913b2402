import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RecordingBridge } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { hideOwnWindow, reportFailures, setFailureReporter } from "./page";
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
  it("sends the failures of unawaited calls to the error path, and nothing else", async () => {
    const failures: [string, unknown][] = [];
    setFailureReporter((what, failure) => failures.push([what, failure]));
    try {
      reportFailures("refused", Promise.reject("Command x not allowed"));
      reportFailures("failed", Promise.resolve({ success: false, message: "Database not initialized" }));
      reportFailures("succeeded", Promise.resolve({ success: true, message: "ok" }));
      reportFailures("null", Promise.resolve(null));
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(failures).toEqual([
        ["refused", "Command x not allowed"],
        ["failed", { success: false, message: "Database not initialized" }],
      ]);
    } finally {
      setFailureReporter(null);
    }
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
