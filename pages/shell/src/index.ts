export { setBridge, type Bridge } from "./bridge.js";
export { invoke, convertFileSrc, type InvokeArgs } from "./core.js";
export { listen, once, emit, emitTo, type ShellEvent, type EventCallback, type UnlistenFn } from "./event.js";
export { getCurrentWindow, enableDragRegions, ShellWindow, type LogicalSize, type LogicalPosition } from "./window.js";
export { appDataDir, resourceDir, homeDir, tempDir, join, basename, dirname, extname, normalize } from "./path.js";
export { RecordingBridge } from "./recording_bridge.js";
