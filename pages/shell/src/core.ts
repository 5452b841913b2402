import { bridge } from "./bridge.js";

export type InvokeArgs = Record<string, unknown>;

// Calls a named command with a JSON argument object. Resolves with the
// command's JSON reply; rejects with the rejection value (normally a text such
// as "Command x not found").
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const reply = await bridge().post(JSON.stringify({ cmd, args }));
  const value = JSON.parse(reply.slice(1));
  if (reply[0] === "1") return value as T;
  throw value;
}

// The address under which the asset scheme serves a file of the disk.
export function convertFileSrc(filePath: string): string {
  return "asset://localhost/" + encodeURIComponent(filePath);
}
