import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";

import {
  RecordingBridge,
  basename,
  convertFileSrc,
  emit,
  emitTo,
  getCurrentWindow,
  invoke,
  join,
  listen,
  once,
  resourceDir,
  setBridge,
} from "./index.js";
import { resetEvents } from "./event.js";

let bridge: RecordingBridge;

beforeEach(() => {
  bridge = new RecordingBridge("settings");
  setBridge(bridge);
});

afterEach(() => {
  resetEvents();
  setBridge(null);
});

describe("invoke", () => {
  it("sends the name and arguments and resolves with the reply", async () => {
    bridge.answer = (call) => ({ ok: true, value: { echoed: call.args } });
    assert.deepEqual(await invoke("get_realm", { realmId: "r1" }), { echoed: { realmId: "r1" } });
    assert.deepEqual(bridge.calls, [{ cmd: "get_realm", args: { realmId: "r1" } }]);
  });

  it("rejects with the rejection value", async () => {
    bridge.answer = () => ({ ok: false, error: "Command nope not found" });
    await assert.rejects(invoke("nope"), (e) => e === "Command nope not found");
  });

  it("needs a bridge", async () => {
    setBridge(null);
    await assert.rejects(invoke("x"), /no shell bridge/);
  });
});

describe("events", () => {
  it("announces a name once, delivers to its handlers and withdraws with the last handler", async () => {
    const seen: string[] = [];
    const stopA = await listen<number>("tick", (e) => seen.push(`a${e.payload}`));
    const stopB = await listen<number>("tick", (e) => seen.push(`b${e.payload}`));
    bridge.deliver("tick", 1);
    bridge.deliver("other", 9);
    await stopA();
    await stopA(); // a second call changes nothing
    bridge.deliver("tick", 2);
    await stopB();
    bridge.deliver("tick", 3);
    assert.deepEqual(seen, ["a1", "b1", "b2"]);
    assert.deepEqual(bridge.calls, [
      { cmd: "plugin:event|listen", args: { event: "tick" } },
      { cmd: "plugin:event|unlisten", args: { event: "tick" } },
    ]);
  });

  it("once hears one event only", async () => {
    const seen: unknown[] = [];
    await once("notification-show", (e) => seen.push(e.payload));
    bridge.deliver("notification-show", "first");
    bridge.deliver("notification-show", "second");
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(seen, ["first"]);
    assert.deepEqual(bridge.commands(), ["plugin:event|listen", "plugin:event|unlisten"]);
  });

  it("emits to every listener or to one window", async () => {
    await emit("page-said", { a: 1 });
    await emitTo("main", "ping");
    assert.deepEqual(bridge.calls, [
      { cmd: "plugin:event|emit", args: { event: "page-said", payload: { a: 1 } } },
      { cmd: "plugin:event|emit_to", args: { target: "main", event: "ping", payload: null } },
    ]);
  });
});

describe("window, paths and assets", () => {
  it("addresses the current window by its label", async () => {
    const window = getCurrentWindow();
    assert.equal(window.label, "settings");
    await window.setSize({ width: 750, height: 440 });
    await window.hide();
    assert.deepEqual(bridge.calls, [
      { cmd: "plugin:window|set_size", args: { label: "settings", value: { width: 750, height: 440 } } },
      { cmd: "plugin:window|hide", args: { label: "settings" } },
    ]);
  });

  it("asks the back end for folders and joins", async () => {
    bridge.answer = (call) => ({ ok: true, value: call.cmd === "plugin:path|resolve_directory" ? "/res" : "/res/a.mp3" });
    assert.equal(await resourceDir(), "/res");
    assert.equal(await join("/res", "a.mp3"), "/res/a.mp3");
    await basename("/res/a.mp3");
    assert.deepEqual(
      bridge.calls.map((c) => c.args),
      [{ directory: "resource" }, { paths: ["/res", "a.mp3"] }, { path: "/res/a.mp3" }],
    );
  });

  it("turns a file path into an asset address", () => {
    const table: [string, string][] = [
      ["/home/ada/Music/a b.mp3", "asset://localhost/%2Fhome%2Fada%2FMusic%2Fa%20b.mp3"],
      ["/x/#?%.png", "asset://localhost/%2Fx%2F%23%3F%25.png"],
    ];
    for (const [path, url] of table) assert.equal(convertFileSrc(path), url);
  });
});
