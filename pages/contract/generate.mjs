#!/usr/bin/env node
// The page contract's generator. commands.json and events.json beside this
// file are the one description of what the pages may call and hear; from them
// come
//   cpp <out>  the rows of the back end's command name table (included by
//              commands/command_names.cpp), written by the build;
//   ts <out>   the pages' typed module (pages/src/contract/commands.ts);
//   cpp-args <folder>  the C++ argument structs and reply types of the
//              commands (see renderCppArgs and the reply rules below),
//              written by the build;
//   settings-ts <out>  the pages' typed settings record
//              (pages/src/contract/settings.ts) from the back end's table.
// <out> "-" writes to standard output; a third argument reads the
// description from another folder (the generator's tests). The description is checked first; a
// fault stops the generator with a message and exit status 1.
//
// Shapes are TypeScript type expressions, copied as they stand: the pages'
// type check is what checks them. An argument key ending in "?" is optional.
// "note" says what a shape leaves open; it becomes a comment of the pages'
// module. A command's reply is `reply | ErrorReply` (the common failure reply, which
// any command may answer with) unless the command says "errorReply": false.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

// The C++ side of the arguments: one struct a command, in namespace
// commands::args, named after the command ("load_clipboard_history" ->
// LoadClipboardHistory), with kName, one field a key in the contract's order
// (snake_case: "realmId" -> realm_id) and a static decode(request) that reads
// the keys in that order through commands::decode_field and stops at the
// first failure (the texts of commands/arguments.h). A handler bound with
// registry.bind<args::X>(handler) takes (CommandRequest, args::X).
//
// Types: string, and a union of string literals -> std::string; boolean ->
// bool; number -> std::int64_t (what the pages send are ids, counts,
// positions and sizes); T[] -> std::vector<T> of those; anything else (an
// object, a named type that is not one of those, a union, unknown) ->
// nlohmann::json. `T | null` and an optional key ("key?") -> std::optional<T>
// (absent or null is none); every other key is required. cpp.json beside
// the description gives a key another C++ type (a measure as double, a
// narrower integer whose range the decoding checks, or a record of the back
// end read by its read_json), each entry stating the contract's type it was
// written for, so that a change of that type stops the generator. A command
// using a record of a subsystem goes to that subsystem's header
// (<subsystem>/command_args.h, which includes the record's header); the rest
// go to commands/command_args.h.
const CPP_KEYWORDS = new Set([
  "auto",
  "bool",
  "case",
  "char",
  "class",
  "default",
  "delete",
  "do",
  "double",
  "else",
  "enum",
  "explicit",
  "export",
  "false",
  "float",
  "for",
  "friend",
  "goto",
  "if",
  "inline",
  "int",
  "long",
  "namespace",
  "new",
  "operator",
  "private",
  "protected",
  "public",
  "register",
  "return",
  "short",
  "signed",
  "sizeof",
  "static",
  "struct",
  "switch",
  "template",
  "this",
  "throw",
  "true",
  "try",
  "typedef",
  "typename",
  "union",
  "unsigned",
  "using",
  "virtual",
  "void",
  "volatile",
  "while",
]);

function snake(key) {
  const name = key
    .replace(/\?$/, "")
    .replace(/([a-z0-9])([A-Z])/g, "$1_$2")
    .toLowerCase();
  return CPP_KEYWORDS.has(name) ? `${name}_` : name;
}

// Splits `text` at each `separator` outside brackets and quoted strings
// (a backslash escapes the next character of a string); `where` names the
// text in the message for an unclosed string.
function topLevelParts(text, separator, where) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; ++i) {
    const ch = text[i];
    if (ch === '"' || ch === "'") {
      for (++i; i < text.length && text[i] !== ch; ++i) if (text[i] === "\\") ++i;
      if (i >= text.length) fail(`${where}: an unclosed string in ${text}`);
    } else if ("({<[".includes(ch)) ++depth;
    else if (")}>]".includes(ch)) --depth;
    else if (ch === separator && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(text.slice(start).trim());
  return parts;
}

// Splits a type text at its top-level "|".
function unionParts(text) {
  return topLevelParts(text, "|", "contract");
}

// A shape's JSON kind, for the check of argument objects written by hand
// (the end-to-end table): String, Number, Boolean, Array or Any.
function cppShape(text, types, seen = new Set()) {
  const parts = unionParts(text.trim());
  const nullable = parts.length > 1 && parts.includes("null");
  const rest = parts.filter((p) => p !== "null");
  if (rest.length === 0) return { cpp: "nlohmann::json", kind: "Any", nullable: true, isJson: true };
  if (rest.length === 1) {
    const one = rest[0];
    if (one === "string") return { cpp: "std::string", kind: "String", nullable };
    if (one === "number") return { cpp: "std::int64_t", kind: "Number", nullable };
    if (one === "boolean") return { cpp: "bool", kind: "Boolean", nullable };
    const array = /^(.*)\[\]$/.exec(one);
    if (array && !/[|{]/.test(array[1])) {
      const element = cppShape(array[1], types, seen);
      const cpp = element.nullable || element.isJson ? "nlohmann::json" : element.cpp;
      return { cpp: `std::vector<${cpp}>`, kind: "Array", nullable };
    }
    if (TYPE_NAME.test(one) && types[one] !== undefined && !seen.has(one)) {
      const named = cppShape(types[one], types, new Set([...seen, one]));
      return { ...named, nullable: nullable || named.nullable };
    }
  } else if (rest.every((p) => /^"[^"]*"$/.test(p))) {
    return { cpp: "std::string", kind: "String", nullable };
  }
  return { cpp: "nlohmann::json", kind: "Any", nullable: true, isJson: true };
}

// cpp.json: { "args": { "<command>.<key>": { "for": <contract type>,
// "type": <C++ type>, "header"?: <header of the type> } } }.
export function readCppTypes(folder = here) {
  const file = join(folder, "cpp.json");
  if (!existsSync(file)) return {};
  const args = JSON.parse(readFileSync(file, "utf8")).args ?? {};
  if (!isObject(args)) fail(`cpp.json: "args" is an object`);
  return args;
}

// cpp.json's "replies" (see checkCppReplies).
export function readCppReplies(folder = here) {
  const file = join(folder, "cpp.json");
  if (!existsSync(file)) return {};
  const replies = JSON.parse(readFileSync(file, "utf8")).replies ?? {};
  if (!isObject(replies)) fail(`cpp.json: "replies" is an object`);
  return replies;
}

function cppFields(command, types, cppTypes) {
  return Object.entries(command.args ?? {}).map(([key, type]) => {
    const name = key.replace(/\?$/, "");
    const shape = cppShape(type, types);
    const given = cppTypes[`${command.name}.${name}`];
    let inner = shape.isJson ? "nlohmann::json" : shape.cpp;
    let header;
    if (given) {
      inner = given.type;
      header = given.header;
    }
    // unknown and its like hold null themselves; every other nullable or
    // optional value is an optional.
    const json = inner === "nlohmann::json";
    const optional = key.endsWith("?") || (!json && (unionParts(type).includes("null") || (shape.nullable && !shape.isJson)));
    return {
      key: name,
      field: snake(name),
      cpp: optional ? `std::optional<${inner}>` : inner,
      header,
      kind: shape.kind,
      required: !key.endsWith("?"),
      nullable: shape.nullable || key.endsWith("?"),
    };
  });
}

// Checks cpp.json against the description: every entry names a command's
// key whose contract type is still the one it was written for.
function checkCppTypes({ types, commands }, cppTypes) {
  const byName = new Map(commands.map((c) => [c.name, c]));
  for (const [where, given] of Object.entries(cppTypes)) {
    const [name, key] = where.split(".");
    const command = byName.get(name);
    if (!command) fail(`cpp.json: "${where}": no command ${name}`);
    const entry = Object.entries(command.args ?? {}).find(([k]) => k.replace(/\?$/, "") === key);
    if (!entry) fail(`cpp.json: "${where}": command ${name} has no argument ${key}`);
    if (!isObject(given) || typeof given.type !== "string" || typeof given.for !== "string") {
      fail(`cpp.json: "${where}": an entry is { "for", "type", "header"? }`);
    }
    if (given.for !== entry[1]) {
      fail(`cpp.json: "${where}" was written for \`${given.for}\`; the contract now says \`${entry[1]}\``);
    }
    if (given.header !== undefined && !/^[a-z_]+\/[a-z0-9_]+\.h$/.test(given.header)) {
      fail(`cpp.json: "${where}": header "${given.header}" is not <subsystem>/<file>.h`);
    }
  }
  void types;
}

// The C++ side of the replies (see commands/reply_types.h): each command's
// reply type, commands::args::X::Reply, when the contract gives a closed
// shape; nlohmann::json when it leaves the shape open. Rules:
//   null -> commands::Null; Success, Failed -> commands::Success,
//   commands::Failed; Record<string, never> -> commands::EmptyObject;
//   string, a union of string literals -> std::string; boolean, true ->
//   bool; number -> std::int64_t; T[] -> std::vector<T>; T | null ->
//   std::optional<T> (written null when none); any other union ->
//   std::variant of its members (null among them as commands::Null);
//   an object literal -> a struct of commands::replies, named after the
//   command ("get_realm" -> GetRealmReply, the union's next ones
//   GetRealmReply2, ..., a key's own object GetRealmReplyFlags), one member
//   a key (snake_case) except the keys whose type is a literal (`success:
//   true`), written as that literal; an optional key ("key?") is a
//   std::optional member, absent from the object when none;
//   a named type -> its own shape, its object literal a struct of
//   commands::replies named after it, unless cpp.json's "replies"."records"
//   maps it to a C++ type of the back end (with the header that declares
//   it and the function that writes it, or ".member" for its member
//   function) or to nlohmann::json (a record its subsystem writes as JSON
//   itself);
//   JsonObject, unknown, never, an index signature, an intersection, a
//   tuple -> open: nlohmann::json (the whole reply, or the member).
// A command that may answer with the common failure reply has
// commands::ErrorReply as one more alternative: Reply is a std::variant of
// the shape's alternatives and ErrorReply. The commands listed in
// cpp.json's "replies"."json" keep handlers that answer with JSON of their
// own (their struct has kRepliesJson); registry.bind checks every other
// handler's return type against Reply.
const OPEN_NAMES = new Set(["JsonObject", "unknown", "never", "object"]);

function stripParens(text) {
  let t = text.trim();
  for (;;) {
    if (!t.startsWith("(") || !t.endsWith(")")) return t;
    let depth = 0;
    for (let i = 0; i < t.length; ++i) {
      if (t[i] === "(") ++depth;
      else if (t[i] === ")" && --depth === 0 && i !== t.length - 1) return t; // "(a) | (b)"
    }
    t = t.slice(1, -1).trim();
  }
}

function isLiteral(text) {
  return text === "true" || text === "false" || /^"[^"]*"$/.test(text) || /^-?\d+(\.\d+)?$/.test(text);
}

function memberName(key) {
  const name = snake(key.replace(/[^A-Za-z0-9_?]+/g, "_"));
  return /^[0-9]/.test(name) ? `_${name}` : name;
}

function pascal(key) {
  return camel(key.replace(/([a-z0-9])([A-Z])/g, "$1_$2"), true);
}

// The members of an object literal's text: [{ key, optional, type }], or
// null when the object is open (an index signature).
function objectMembers(text, where) {
  const inner = text.slice(1, -1).trim();
  if (inner === "") return [];
  const members = [];
  for (const part of topLevelParts(inner, ";", where)) {
    if (part === "") continue;
    if (part.startsWith("[")) return null;
    const m = /^("(?:[^"\\]|\\.)*"|[A-Za-z_$][A-Za-z0-9_$]*)(\?)?\s*:\s*([\s\S]+)$/.exec(part);
    if (!m) fail(`${where}: cannot read the member \`${part}\``);
    members.push({ key: m[1].startsWith('"') ? JSON.parse(m[1]) : m[1], optional: m[2] === "?", type: m[3].trim() });
  }
  return members;
}

// The reply types' context: the contract's named types, cpp.json's reply
// records, and what the shapes generated (structs in dependency order, the
// named records already made, the headers and records a command uses).
function replyContext(types, records) {
  return { types, records, structs: [], recordStructs: [], named: new Map(), headers: new Set(), heldAsJson: new Set() };
}

// A reply shape's C++ type: { cpp, open, alternatives? } (alternatives: the
// C++ types of a union's members).
function replyShape(text, ctx, name, where) {
  const t = stripParens(text);
  const parts = unionParts(t).map(stripParens);
  if (parts.length > 1) {
    const rest = parts.filter((p) => p !== "null");
    if (rest.every((p) => /^"[^"]*"$/.test(p))) return { cpp: "std::string" };
    if (rest.length === 1) {
      const one = replyShape(rest[0], ctx, name, where);
      if (one.open) return one;
      return { cpp: `std::optional<${one.cpp}>` };
    }
    let anonymous = 0;
    const alternatives = [];
    for (const p of parts) {
      const own = p.startsWith("{") ? (++anonymous === 1 ? name : `${name}${anonymous}`) : name;
      const shape = replyShape(p, ctx, own, where);
      if (shape.open) return shape;
      alternatives.push(shape.cpp);
    }
    if (new Set(alternatives).size !== alternatives.length) fail(`${where}: two members of a union have one C++ type`);
    return { cpp: `std::variant<${alternatives.join(", ")}>`, alternatives };
  }
  if (t === "null") return { cpp: "commands::Null" };
  if (t === "string" || /^"[^"]*"$/.test(t)) return { cpp: "std::string" };
  if (t === "boolean" || t === "true" || t === "false") return { cpp: "bool" };
  if (t === "number") return { cpp: "std::int64_t" };
  if (t === "Record<string, never>") return { cpp: "commands::EmptyObject" };
  if (OPEN_NAMES.has(t) || topLevelParts(t, "&", where).length > 1 || t.startsWith("[")) {
    return { cpp: "nlohmann::json", open: true };
  }
  const array = /^([\s\S]*)\[\]$/.exec(t);
  if (array) {
    const element = replyShape(array[1], ctx, name, where);
    if (element.open) return element;
    return { cpp: `std::vector<${element.cpp}>` };
  }
  if (TYPE_NAME.test(t)) {
    if (t === "Success" || t === "Failed" || t === "ErrorReply") return { cpp: `commands::${t}` };
    const given = ctx.records[t];
    if (given) {
      if (given.type === "nlohmann::json") {
        ctx.heldAsJson.add(t);
        return { cpp: "nlohmann::json", open: true };
      }
      if (given.header) ctx.headers.add(given.header);
      return { cpp: given.type };
    }
    if (ctx.types[t] === undefined) fail(`${where}: no type ${t}`);
    if (!ctx.named.has(t)) {
      // A named type's structs are made once, for every command, in
      // commands/command_args.h.
      ctx.named.set(t, { cpp: "nlohmann::json", open: true }); // a recursive use stays open
      const [structs, headers] = [ctx.structs, ctx.headers];
      [ctx.structs, ctx.headers] = [ctx.recordStructs, new Set()];
      ctx.named.set(t, replyShape(ctx.types[t], ctx, t, `type ${t}`));
      if (ctx.headers.size > 0) fail(`type ${t}: a named type holding a record of a subsystem is not written yet`);
      [ctx.structs, ctx.headers] = [structs, headers];
    }
    return ctx.named.get(t);
  }
  if (t.startsWith("{") && t.endsWith("}")) {
    const members = objectMembers(t, where);
    if (members === null) return { cpp: "nlohmann::json", open: true };
    const fields = members.map((m) => {
      const field = memberName(m.key);
      if (isLiteral(m.type)) return { ...m, field, literal: m.type };
      const shape = replyShape(m.type, ctx, `${name}${pascal(m.key)}`, `${where}.${m.key}`);
      let cpp = shape.cpp;
      let absent = false;
      if (m.optional) {
        absent = true;
        if (!cpp.startsWith("std::optional<")) cpp = `std::optional<${cpp}>`;
      }
      return { ...m, field, cpp, absent };
    });
    const full = `commands::replies::${name}`;
    ctx.structs.push({ name, fields });
    return { cpp: full };
  }
  return { cpp: "nlohmann::json", open: true };
}

// A generated reply struct, its writer's declaration (after the struct) and
// the writer's definition (inline where `inline`).
function renderReplyStruct({ name, fields }, inline) {
  const full = `replies::${name}`;
  const decl = [`namespace replies {`, `struct ${name} {`];
  for (const f of fields) if (!f.literal) decl.push(`  ${f.cpp} ${f.field}{};`);
  decl.push("};", "}  // namespace replies");
  decl.push(`template <>`, `struct ReplyWriter<${full}> {`);
  const body = [`nlohmann::json ReplyWriter<${full}>::write(const ${full}& ${fields.some((f) => !f.literal) ? "v" : ""}) {`];
  body.push("  nlohmann::json out = nlohmann::json::object();");
  for (const f of fields) {
    const key = JSON.stringify(f.key);
    if (f.literal) body.push(`  out[${key}] = ${f.literal};`);
    else if (f.absent) body.push(`  if (v.${f.field}) out[${key}] = reply_value(*v.${f.field});`);
    else body.push(`  out[${key}] = reply_value(v.${f.field});`);
  }
  body.push("  return out;", "}");
  if (inline) {
    decl.push(`  static nlohmann::json write(const ${full}& v);`, "};");
    decl.push(`inline ${body[0]}`, ...body.slice(1));
  } else {
    decl.push(`  static nlohmann::json write(const ${full}& v);`, "};");
  }
  decl.push("");
  return { decl, definition: inline ? [] : [...body, ""] };
}

// cpp.json's "replies": { "records": { <type>: { "for", "type", "header"?,
// "write"? } }, "json": [<command>, ...] }, checked against the description.
function checkCppReplies({ types, commands }, replies) {
  const records = replies.records ?? {};
  if (!isObject(records)) fail(`cpp.json: "replies"."records" is an object`);
  for (const [name, given] of Object.entries(records)) {
    if (types[name] === undefined) fail(`cpp.json: reply record "${name}": no such type`);
    if (!isObject(given) || typeof given.type !== "string" || typeof given.for !== "string") {
      fail(`cpp.json: reply record "${name}": an entry is { "for", "type", "header"?, "write"? }`);
    }
    if (given.for !== types[name]) {
      fail(`cpp.json: reply record "${name}" was written for \`${given.for}\`; the contract now says \`${types[name]}\``);
    }
    if (given.type !== "nlohmann::json" && typeof given.write !== "string") {
      fail(`cpp.json: reply record "${name}": a C++ type needs the function that writes it ("write")`);
    }
  }
  const json = replies.json ?? [];
  if (!Array.isArray(json)) fail(`cpp.json: "replies"."json" is a list of commands`);
  const names = new Set(commands.map((c) => c.name));
  for (const name of json) if (!names.has(name)) fail(`cpp.json: "replies"."json": no command ${name}`);
  return { records, json: new Set(json) };
}

// The reply of one command: { reply (the C++ type of Reply), open, structs,
// headers }.
function commandReply(c, ctx) {
  const where = `command ${c.name}`;
  ctx.structs = [];
  ctx.headers = new Set();
  const name = `${camel(c.name, true)}Reply`;
  const shape = replyShape(c.reply ?? "unknown", ctx, name, where);
  if (shape.open) return { reply: "nlohmann::json", open: true, structs: ctx.structs, headers: ctx.headers };
  let reply = shape.cpp;
  if (c.errorReply !== false) {
    const alternatives = shape.alternatives ?? [shape.cpp];
    reply = `std::variant<${[...new Set([...alternatives, "commands::ErrorReply"])].join(", ")}>`;
  }
  return { reply, open: false, structs: ctx.structs, headers: ctx.headers };
}

// Comment lines of at most 100 characters, words kept whole.
function wrapComment(lines) {
  const out = [];
  for (const line of lines) {
    let current = "//";
    for (const word of line.replace(/^\/\/ ?/, "").split(" ")) {
      if (current.length + 1 + word.length > 100 && current !== "//") {
        out.push(current);
        current = "//  ";
      }
      current += ` ${word}`;
    }
    out.push(current);
  }
  return out;
}

// A command's struct, and its decoder: written in the struct where `inline`,
// else declared there, with its definition returned apart.
function renderStruct(c, fields, inline, reply) {
  const name = camel(c.name, true);
  const out = [];
  out.push(`// ${c.name}`, `struct ${name} {`, `  static constexpr std::string_view kName = "${c.name}";`);
  out.push(`  using Reply = ${reply.reply};`);
  if (reply.untyped) out.push("  static constexpr bool kRepliesJson = true;");
  for (const f of fields) out.push(`  ${f.cpp} ${f.field}{};`);
  const body = [`  ${name} args;`];
  if (fields.length > 0) {
    body.push("  std::string failure;");
    const reads = fields.map((f) => `!decode_field(request, "${f.key}", args.${f.field}, failure)`);
    body.push(`  if (${reads.join(" ||\n      ")}) {`, "    return sorvane::err(std::move(failure));", "  }");
  }
  body.push("  return args;", "}");
  const unused = fields.length > 0 ? "" : "[[maybe_unused]] ";
  if (inline) {
    out.push("", `  static sorvane::Result<${name}> decode([[maybe_unused]] const CommandRequest& request) {`);
    out.push(...body.map((l) => `  ${l.replaceAll("\n", "\n  ")}`), "};", "");
    return { struct: out, definition: [] };
  }
  out.push("", `  static sorvane::Result<${name}> decode(const CommandRequest& request);`, "};", "");
  const definition = [`sorvane::Result<${name}> ${name}::decode(${unused}const CommandRequest& request) {`, ...body, ""];
  return { struct: out, definition };
}

// The C++ files of the arguments: { "<subsystem>/command_args.h": text }, and
// commands/command_args.cpp. The decoders of commands/command_args.h, which
// nearly every library and test reaches through commands/commands.h, are
// defined in that source of the commands library: each instantiates
// decode_field for its fields' types, and written in the header they cost
// every translation unit that includes it several processor-seconds. A
// subsystem's few decoders read that subsystem's records, so they stay in
// its header.
export function renderCppArgs(contract, cppTypes = {}, cppReplies = {}) {
  checkCppTypes(contract, cppTypes);
  const { records, json: untyped } = checkCppReplies(contract, cppReplies);
  const { types, commands } = contract;
  const newGroup = () => ({ headers: new Set(), structs: [], replies: [], writers: new Set() });
  const groups = new Map([["commands", newGroup()]]);
  const definitions = [];
  const writerDefinitions = [];
  const shapes = [];
  const ctx = replyContext(types, records);
  const structNames = new Set();
  const open = [];
  const typed = [];
  const renderReplies = (structs, group, inline) => {
    for (const st of structs) {
      if (structNames.has(st.name)) fail(`contract: two reply structs named ${st.name}`);
      structNames.add(st.name);
      const rendered = renderReplyStruct(st, inline);
      group.replies.push(...rendered.decl);
      writerDefinitions.push(...rendered.definition);
    }
  };
  for (const c of commands) {
    const fields = cppFields(c, types, cppTypes);
    const reply = commandReply(c, ctx);
    if (reply.open) open.push(c.name);
    else typed.push(c.name);
    if (untyped.has(c.name)) {
      if (reply.open) fail(`cpp.json: "replies"."json": the reply of ${c.name} is open already`);
      reply.untyped = true;
    }
    const headers = [...new Set([...fields.map((f) => f.header).filter((h) => h), ...reply.headers])];
    const owners = [...new Set(headers.map((h) => h.split("/")[0]))];
    if (owners.length > 1) fail(`cpp.json: command ${c.name} uses records of ${owners.join(" and ")}`);
    const owner = owners[0] ?? "commands";
    if (!groups.has(owner)) groups.set(owner, newGroup());
    const group = groups.get(owner);
    for (const h of headers) group.headers.add(h);
    renderReplies(reply.structs, group, owner !== "commands");
    const rendered = renderStruct(c, fields, owner !== "commands", reply);
    group.structs.push(...rendered.struct);
    definitions.push(...rendered.definition);
    const keys = fields.map((f) => `ArgumentShape{"${f.key}", ArgumentKind::${f.kind}, ${f.required}, ${f.nullable}}`);
    shapes.push(`    CommandShape{"${c.name}", {${keys.join(", ")}}},`);
  }
  // The named records' structs, and the writers of the records cpp.json maps
  // to the back end's types (in the header of the record's subsystem).
  const recordDecls = [];
  for (const st of ctx.recordStructs) {
    if (structNames.has(st.name)) fail(`contract: two reply structs named ${st.name}`);
    structNames.add(st.name);
    const rendered = renderReplyStruct(st, false);
    recordDecls.push(...rendered.decl);
    writerDefinitions.push(...rendered.definition);
  }
  for (const [name, given] of Object.entries(records)) {
    if (given.type === "nlohmann::json") continue;
    const owner = given.header ? given.header.split("/")[0] : "commands";
    if (!groups.has(owner)) continue; // no command uses it
    const group = groups.get(owner);
    if (given.header) group.headers.add(given.header);
    group.replies.unshift(
      `// ${name}`,
      "template <>",
      `struct ReplyWriter<${given.type}> {`,
      `  static nlohmann::json write(const ${given.type}& v) { return ${given.write.startsWith(".") ? `v${given.write}()` : `${given.write}(v)`}; }`,
      "};",
      "",
    );
  }
  const summary = [
    `// Replies: ${typed.length} commands have a reply type of their own (Reply),`,
    `// ${open.length} an open one (nlohmann::json): ${open.join(", ")}.`,
  ];
  if (untyped.size > 0)
    summary.push(`// Handlers still answering with JSON (cpp.json "replies"."json"): ${[...untyped].sort().join(", ")}.`);
  const held = [...ctx.heldAsJson].sort();
  if (held.length > 0) summary.push(`// Records their subsystems write as JSON (nlohmann::json members): ${held.join(", ")}.`);
  const files = {};
  for (const [owner, group] of groups) {
    const out = [
      "// Generated by pages/contract/generate.mjs from pages/contract/commands.json",
      "// and cpp.json; do not edit. See commands/arguments.h and commands/reply_types.h.",
    ];
    if (owner === "commands") out.push("//", ...wrapComment(summary));
    out.push(
      "#pragma once",
      "#include <cstdint>",
      "#include <optional>",
      "#include <string>",
      "#include <string_view>",
      "#include <variant>",
      "#include <vector>",
      "",
      "#include <nlohmann/json.hpp>",
      "",
      '#include "commands/arguments.h"',
      '#include "commands/reply_types.h"',
    );
    if (owner !== "commands") out.push('#include "commands/command_args.h"');
    for (const h of [...group.headers].sort()) out.push(`#include "${h}"`);
    out.push("", "namespace commands {", "");
    if (owner === "commands") out.push(...recordDecls);
    out.push(...group.replies);
    out.push("}  // namespace commands", "", "namespace commands::args {", "");
    out.push(...group.structs);
    out.push("}  // namespace commands::args", "");
    files[`${owner}/command_args.h`] = out.join("\n");
  }
  files["commands/command_shapes.h"] = [
    "// Generated by pages/contract/generate.mjs from pages/contract/commands.json;",
    "// do not edit.",
    "//",
    "// Every command's argument keys as the contract gives them, in byte order of",
    "// the names, for checks of argument objects written by hand (the end-to-end",
    "// table of calls): a required key must be present (an optional one may be",
    "// absent), null is allowed where `nullable`, and a value of kind Any may be",
    "// any JSON value.",
    "#pragma once",
    "#include <string_view>",
    "#include <vector>",
    "",
    "namespace commands::args {",
    "",
    "enum class ArgumentKind { String, Number, Boolean, Array, Any };",
    "",
    "struct ArgumentShape {",
    "  std::string_view key;",
    "  ArgumentKind kind;",
    "  bool required;",
    "  bool nullable;",
    "};",
    "",
    "struct CommandShape {",
    "  std::string_view name;",
    "  std::vector<ArgumentShape> args;",
    "};",
    "",
    "inline const std::vector<CommandShape>& command_shapes() {",
    "  static const std::vector<CommandShape> shapes = {",
    ...shapes,
    "  };",
    "  return shapes;",
    "}",
    "",
    "}  // namespace commands::args",
    "",
  ].join("\n");
  files["commands/command_args.cpp"] = [
    "// Generated by pages/contract/generate.mjs from pages/contract/commands.json",
    "// and cpp.json; do not edit. The decoders of commands/command_args.h.",
    '#include "commands/command_args.h"',
    "",
    "#include <string>",
    "#include <utility>",
    "",
    "namespace commands::args {",
    "",
    ...definitions,
    "}  // namespace commands::args",
    "",
    "namespace commands {",
    "",
    ...writerDefinitions,
    "}  // namespace commands",
    "",
  ].join("\n");
  return files;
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

// The pages' typed settings record, from the back end's one table of the
// settings (application_settings/settings_record.h, its X(key, type,
// default, missing, change) rows): the record's type, the keys the setting
// change takes (every row whose change is not NotChangeable) and a typed
// call of update_app_setting.
const SETTINGS_TABLE = join(here, "..", "..", "application_settings", "settings_record.h");

// The TypeScript of a C++ type of the table.
const SETTING_TYPES = {
  bool: "boolean",
  "std::string": "string",
  "std::uint8_t": "number",
  "std::uint32_t": "number",
  "std::uint64_t": "number",
  double: "number",
  TextList: "string[]",
  "std::vector<VantrelMode>": "{ mode: string; enabled: boolean }[]",
  WindowSize: "{ width: number; height: number }",
  AISettings: "JsonObject",
  ApplicationPosition: "JsonObject",
  CustomTheme: "JsonObject",
};

function settingType(cpp) {
  const optional = /^std::optional<(.*)>$/.exec(cpp);
  if (optional) return `${settingType(optional[1])} | null`;
  const type = SETTING_TYPES[cpp];
  if (!type) fail(`settings table: no TypeScript type for the C++ type ${cpp}`);
  return type;
}

// Splits an X row's text at its top-level commas.
function rowParts(text) {
  return topLevelParts(text, ",", "settings table");
}

export function readSettingsTable(file = SETTINGS_TABLE) {
  const rows = [];
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const row = /^\s*X\((.*)\)\s*\\?\s*$/.exec(line);
    if (!row) continue;
    const [key, type, , missing, change] = rowParts(row[1]);
    if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(key) || !change)
      fail(`settings table: a row that is not X(key, type, default, missing, change): ${line.trim()}`);
    rows.push({ key, type: settingType(type), missing, changeable: change !== "NotChangeable" });
  }
  if (rows.length === 0) fail("settings table: no rows");
  return rows;
}

export function renderSettings(rows) {
  const out = [
    "// Generated by pages/contract/generate.mjs from application_settings/settings_record.h",
    "// (the back end's one table of the settings); do not edit. A test checks that",
    "// it is current.",
    'import { updateAppSetting, type JsonObject } from "./commands";',
    "",
    "// The settings record as load_app_settings and read_vantrel_settings_file give it.",
    "export interface Settings {",
    ...rows.map((r) => `  ${r.key}: ${r.type};`),
    "}",
    "",
    "// The keys update_app_setting takes (the others it refuses like an unknown name).",
    "export type ChangeableSetting =",
    ...rows.filter((r) => r.changeable).map((r, i, all) => `  | "${r.key}"${i + 1 === all.length ? ";" : ""}`),
    "",
    "// The changeable keys whose value is a T.",
    "export type SettingOf<T> = { [K in ChangeableSetting]: Settings[K] extends T ? K : never }[ChangeableSetting];",
    "",
    "// One setting's change: the key and a value of its type.",
    "export const updateSetting = <K extends ChangeableSetting>(settingName: K, newValue: Settings[K]) =>",
    "  updateAppSetting({ settingName, newValue });",
    "",
  ];
  return out.join("\n");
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
    if (!out || !["cpp", "cpp-args", "ts", "settings-ts"].includes(what)) {
      fail(
        "usage: generate.mjs cpp|cpp-args|ts <output file, folder (cpp-args) or -> [description folder]\n" +
          "       generate.mjs settings-ts <output file or -> [settings table]",
      );
    }
    if (what === "settings-ts") {
      write(out, renderSettings(readSettingsTable(folder)));
      process.exit(0);
    }
    const contract = readContract(folder);
    if (what === "cpp-args") {
      const files = renderCppArgs(contract, readCppTypes(folder), readCppReplies(folder));
      for (const [path, text] of Object.entries(files)) {
        if (out === "-") {
          process.stdout.write(`// ${path}\n${text}`);
        } else {
          mkdirSync(dirname(join(out, path)), { recursive: true });
          write(join(out, path), text);
        }
      }
    } else {
      write(out, what === "cpp" ? renderCpp(contract) : renderTypeScript(contract));
    }
  } catch (e) {
    if (!(e instanceof ContractError) && !(e instanceof SyntaxError)) throw e;
    process.stderr.write(`generate.mjs: ${e.message}\n`);
    process.exit(1);
  }
}
