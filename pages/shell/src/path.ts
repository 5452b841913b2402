import { invoke } from "./core.js";

function directory(name: "appData" | "resource" | "home" | "temp"): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: name });
}

export const appDataDir = () => directory("appData");
export const resourceDir = () => directory("resource");
export const homeDir = () => directory("home");
export const tempDir = () => directory("temp");

export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}
export function basename(path: string): Promise<string> {
  return invoke<string>("plugin:path|basename", { path });
}
export function dirname(path: string): Promise<string> {
  return invoke<string>("plugin:path|dirname", { path });
}
export function extname(path: string): Promise<string> {
  return invoke<string>("plugin:path|extname", { path });
}
export function normalize(path: string): Promise<string> {
  return invoke<string>("plugin:path|normalize", { path });
}
