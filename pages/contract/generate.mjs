#!/usr/bin/env node
// The page contract's generator. commands.json and events.json beside this
// file are the one description of what the pages may call and hear; from them
// come
//   cpp <out>  the rows of the back end's command name table (included by
//              commands/command_names.cpp), written by the build;
//   ts <out>   the pages' typed module (pages/src/contract/commands.ts).
// <out> "-" writes to standard output; a third argument reads the
// description from another folder (the generator's tests). The description is checked first; a
// fault stops the generator with a message and exit status 1.
//
// Shapes are TypeScript type expressions, copied as they stand: the pages'
// type check is what checks them. An argument key ending in "?" is optional.
// "note" says what a shape leaves open; it becomes a comment of the pages'
// module. A command's reply is `reply | ErrorReply` (the common failure reply, which
// any command may answer with) unless the command says "errorReply": false.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

class ContractError extends Error {}

function fail(message) {
  throw new ContractError(message);
}

const COMMAND_NAME = /^[a-z][a-z0-9_]{5,40}$/;
const EVENT_NAME = /^[a-z][a-z0-9_:/-]*$/;
const ARG_KEY = /^[A-Za-z_][A-Za-z0-9_]*\??$/;
const TYPE_NAME = /^[A-Z][A-Za-z0-9]*$/;
const COMMAND_KEYS = new Set(["name", "thread", "args", "reply", "errorReply", "note"]);
const EVENT_KEYS = new Set(["name", "payload", "note"]);

function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function checkType(where, text) {
  if (typeof text !== "string" || text.trim() === "") fail(`${where}: a shape is a non-empty type text`);
}

function checkArgs(where, args) {
  if (args === undefined) return;
  if (!isObject(args)) fail(`${where}: "args" is an object of argument keys`);
  for (const [key, type] of Object.entries(args)) {
    if (!ARG_KEY.test(key)) fail(`${where}: argument key "${key}" is not an identifier`);
    checkType(`${where}.${key}`, type);
  }
}

// Reads and checks the description: names unique and well formed, every
// command with a thread mode, no unknown keys.
export function readContract(folder = here) {
  const commandsFile = JSON.parse(readFileSync(join(folder, "commands.json"), "utf8"));
  const eventsFile = JSON.parse(readFileSync(join(folder, "events.json"), "utf8"));
  const types = commandsFile.types ?? {};
  if (!isObject(types)) fail(`"types" is an object of named shapes`);
  for (const [name, type] of Object.entries(types)) {
    if (!TYPE_NAME.test(name)) fail(`type name "${name}" is not a PascalCase name`);
    checkType(name, type);
  }
  const commands = commandsFile.commands;
  if (!Array.isArray(commands)) fail(`"commands" is a list`);
  const seen = new Set();
  for (const command of commands) {
    if (!isObject(command)) fail("a command is an object");
    const where = `command ${JSON.stringify(command.name)}`;
    for (const key of Object.keys(command)) if (!COMMAND_KEYS.has(key)) fail(`${where}: unknown key "${key}"`);
    if (typeof command.name !== "string" || !COMMAND_NAME.test(command.name)) fail(`${where}: not a command name`);
    if (seen.has(command.name)) fail(`${where}: listed twice`);
    seen.add(command.name);
    if (command.thread !== "main" && command.thread !== "async") fail(`${where}: thread is "main" or "async"`);
    checkArgs(where, command.args);
    if (command.reply !== undefined) checkType(where, command.reply);
    if (command.errorReply !== undefined && typeof command.errorReply !== "boolean") fail(`${where}: errorReply is a boolean`);
  }
  const events = eventsFile.events;
  if (!Array.isArray(events)) fail(`"events" is a list`);
  const seenEvents = new Set();
  for (const event of events) {
    if (!isObject(event)) fail("an event is an object");
    const where = `event ${JSON.stringify(event.name)}`;
    for (const key of Object.keys(event)) if (!EVENT_KEYS.has(key)) fail(`${where}: unknown key "${key}"`);
    if (typeof event.name !== "string" || !EVENT_NAME.test(event.name)) fail(`${where}: not an event name`);
    if (seenEvents.has(event.name)) fail(`${where}: listed twice`);
    seenEvents.add(event.name);
    if (event.payload !== undefined) checkType(where, event.payload);
  }
  // Byte order, the order of the back end's table.
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  return { types, commands: [...commands].sort(byName), events: [...events].sort(byName) };
}

// "place_and_show_notification" -> "placeAndShowNotification";
// "deep-link://new-url" -> "DeepLinkNewUrl" with `upperFirst`.
function camel(name, upperFirst = false) {
  const words = name.split(/[^A-Za-z0-9]+/).filter((w) => w !== "");
  return words.map((w, i) => (i === 0 && !upperFirst ? w : w[0].toUpperCase() + w.slice(1))).join("");
}

export function renderCpp({ commands }) {
  const lines = ["// Generated by pages/contract/generate.mjs from pages/contract/commands.json; do not edit."];
  for (const c of commands) lines.push(`CommandName{"${c.name}", ThreadMode::${c.thread === "async" ? "Async" : "Main"}},`);
  return lines.join("\n") + "\n";
}

function argsType(args) {
  const entries = Object.entries(args);
  if (entries.length === 0) return "Record<string, never>";
  const fields = entries.map(([key, type]) => `${/^[A-Za-z_$][A-Za-z0-9_$]*\??$/.test(key) ? key : JSON.stringify(key)}: ${type}`);
  return `{ ${fields.join("; ")} }`;
}

function replyType(command) {
  const reply = command.reply ?? "unknown";
  if (command.errorReply === false || reply === "unknown") return reply;
  return `${/[|&]/.test(reply) ? `(${reply})` : reply} | ErrorReply`;
}

export function renderTypeScript({ types, commands, events }) {
  const out = [];
  out.push(
    "// Generated by pages/contract/generate.mjs from pages/contract/commands.json",
    "// and events.json; do not edit. A vitest test checks that it is current.",
    "//",
    "// One typed function per back-end command (resolves with the reply,",
    "// rejects with the back end's refusal) and one per event (hears its",
    "// payloads until the returned function is called).",
    "/* eslint-disable */",
    'import { invoke } from "@vantrel/shell/core";',
    'import { listen, type UnlistenFn } from "@vantrel/shell/event";',
    "",
    "// The common failure reply: a resolved call whose `success` is false.",
    "export interface ErrorReply {",
    "  success: false;",
    "  message: string;",
    "}",
    "",
  );
  for (const [name, type] of Object.entries(types)) out.push(`export type ${name} = ${type};`, "");

  out.push("// Every command by name: its arguments and its reply.", "export interface Commands {");
  for (const c of commands) {
    if (c.note) out.push(`  // ${c.note}`);
    out.push(`  ${c.name}: { args: ${argsType(c.args ?? {})}; reply: ${replyType(c)} };`);
  }
  out.push("}", "", "// Every event by name: its payload.", "export interface Events {");
  for (const e of events) {
    if (e.note) out.push(`  // ${e.note}`);
    out.push(`  ${JSON.stringify(e.name)}: ${e.payload ?? "unknown"};`);
  }
  out.push("}", "");
  out.push(
    'function call<K extends keyof Commands>(name: K, args: Commands[K]["args"]): Promise<Commands[K]["reply"]> {',
    '  return invoke<Commands[K]["reply"]>(name, args);',
    "}",
    "",
    "function hear<K extends keyof Events>(name: K, handler: (payload: Events[K]) => void): Promise<UnlistenFn> {",
    "  return listen<Events[K]>(name, (e) => handler(e.payload));",
    "}",
    "",
  );
  for (const c of commands) {
    const args = Object.entries(c.args ?? {});
    const fn = camel(c.name);
    if (args.length === 0) {
      out.push(`export const ${fn} = () => call("${c.name}", {});`);
    } else {
      const optional = args.every(([key]) => key.endsWith("?"));
      out.push(`export const ${fn} = (args: Commands["${c.name}"]["args"]${optional ? " = {}" : ""}) => call("${c.name}", args);`);
    }
  }
  out.push("");
  for (const e of events) {
    out.push(
      `export const on${camel(e.name, true)} = (handler: (payload: Events[${JSON.stringify(e.name)}]) => void) => hear(${JSON.stringify(e.name)}, handler);`,
    );
  }
  return out.join("\n") + "\n";
}

// An unchanged output is left alone, so that a change of shapes alone does
// not rebuild the C++ that includes the table.
function write(out, text) {
  if (out === "-") process.stdout.write(text);
  else if (!existsSync(out) || readFileSync(out, "utf8") !== text) writeFileSync(out, text);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [what, out, folder] = process.argv.slice(2);
  try {
    if (!out || (what !== "cpp" && what !== "ts")) fail("usage: generate.mjs cpp|ts <output file or -> [description folder]");
    const contract = readContract(folder);
    write(out, what === "cpp" ? renderCpp(contract) : renderTypeScript(contract));
  } catch (e) {
    if (!(e instanceof ContractError) && !(e instanceof SyntaxError)) throw e;
    process.stderr.write(`generate.mjs: ${e.message}\n`);
    process.exit(1);
  }
}
