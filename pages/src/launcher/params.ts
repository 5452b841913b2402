// The parameters of a custom command as its boxes show them: placeholders
// {name}, {name:default}, {name?} and {name:default?} in the command text.
// Names are read as the back end reads them when it fills the command in
// (trailing "?" marks dropped, cut at the first ":", trimmed), so the value
// of every box reaches its placeholder.
import type { JsonObject } from "../contract/commands";
import { text } from "./rows";

export interface CommandParam {
  name: string;
  // Everything after the first ":", trimmed; null when the placeholder has
  // no ":".
  fallback: string | null;
  optional: boolean;
  required: boolean;
  // Counted from 1, in order of first occurrence.
  position: number;
}

const PLACEHOLDER = /\{([^}]+)\}/g;

function execution(item: JsonObject): JsonObject | null {
  const value = item.execution;
  return value && typeof value === "object" && !Array.isArray(value) ? (value as JsonObject) : null;
}

// The template of a script command, the shell text of any other.
export function commandText(item: JsonObject): string {
  const run = execution(item);
  if (!run) return "";
  return run.mode === "script" ? text(run.template) : text(run.shell);
}

export const isCustomCommand = (item: JsonObject | null): item is JsonObject => !!item && item.kind === "Command" && item.origin === "user";

export function parseParams(commandTextValue: string): CommandParam[] {
  const params: CommandParam[] = [];
  for (const match of commandTextValue.matchAll(PLACEHOLDER)) {
    const inner = match[1].trim();
    const optional = inner.endsWith("?");
    const stripped = inner.replace(/\?+$/, "");
    const colon = stripped.indexOf(":");
    const name = (colon >= 0 ? stripped.slice(0, colon) : stripped).trim();
    if (name === "" || params.some((p) => p.name === name)) continue;
    const fallback = colon >= 0 ? stripped.slice(colon + 1).trim() : null;
    params.push({ name, fallback, optional, required: !optional && fallback === null, position: params.length + 1 });
  }
  return params;
}

// How many boxes Tab walks through on the command's row: 0 for a command
// that is neither a script nor a shell command.
export function paramCount(item: JsonObject): number {
  const mode = execution(item)?.mode;
  if (mode !== "script" && mode !== "shell") return 0;
  return parseParams(commandText(item)).length;
}

export const paramBoxId = (commandId: string, position: number) => `cc-input-${commandId}-${position}`;
