// The generator's checks of the description, and the pages' generated module
// kept current (it is committed; see generate.mjs). Run with node --test.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import assert from "node:assert/strict";

const generator = fileURLToPath(new URL("./generate.mjs", import.meta.url));
const pagesModule = fileURLToPath(new URL("../src/contract/commands.ts", import.meta.url));

function generate(what, folder) {
  const args = [generator, what, "-"];
  if (folder) args.push(folder);
  return spawnSync(process.execPath, args, { encoding: "utf8" });
}

function withDescription(commands, events, body) {
  const folder = mkdtempSync(join(tmpdir(), "contract-"));
  try {
    writeFileSync(join(folder, "commands.json"), JSON.stringify(commands));
    writeFileSync(join(folder, "events.json"), JSON.stringify(events));
    return body(folder);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe("the pages' generated module", () => {
  it("is what the generator makes of the description today", () => {
    const run = generate("ts");
    assert.equal(run.status, 0, run.stderr);
    // On a difference: node pages/contract/generate.mjs ts pages/src/contract/commands.ts
    assert.ok(readFileSync(pagesModule, "utf8") === run.stdout, "pages/src/contract/commands.ts is out of date");
  });
});

describe("the description's checks", () => {
  const command = (extra) => ({ name: "open_dialog", thread: "main", ...extra });
  const cases = [
    ["a name listed twice", [command({}), command({})], /listed twice/],
    ["an unknown thread mode", [command({ thread: "worker" })], /thread is "main" or "async"/],
    ["a missing thread mode", [{ name: "open_dialog" }], /thread is "main" or "async"/],
    ["a misspelt key", [command({ arg: {} })], /unknown key "arg"/],
    ["an upper-case name", [command({ name: "Open_dialog" })], /not a command name/],
    ["a name too short", [command({ name: "open" })], /not a command name/],
    ["a name too long", [command({ name: "a".repeat(42) })], /not a command name/],
    ["an argument key that is no identifier", [command({ args: { "realm id": "string" } })], /not an identifier/],
    ["an empty shape", [command({ reply: " " })], /non-empty type text/],
  ];
  for (const [name, commands, message] of cases) {
    it(`refuses ${name}`, () => {
      withDescription({ commands }, { events: [] }, (folder) => {
        const run = generate("cpp", folder);
        assert.equal(run.status, 1);
        assert.match(run.stderr, message);
        assert.equal(run.stdout, "");
      });
    });
  }

  it("refuses an event listed twice", () => {
    withDescription({ commands: [] }, { events: [{ name: "tick" }, { name: "tick" }] }, (folder) => {
      const run = generate("ts", folder);
      assert.equal(run.status, 1);
      assert.match(run.stderr, /event "tick": listed twice/);
    });
  });

  it("writes the table's rows in byte order, whatever the description's order", () => {
    const commands = [command({ name: "set_mode_force" }), command({ name: "create_reminder", thread: "async" })];
    withDescription({ commands }, { events: [] }, (folder) => {
      const run = generate("cpp", folder);
      assert.equal(run.status, 0, run.stderr);
      assert.deepEqual(
        run.stdout.split("\n").filter((l) => l.startsWith("CommandName")),
        ['CommandName{"create_reminder", ThreadMode::Async},', 'CommandName{"set_mode_force", ThreadMode::Main},'],
      );
    });
  });
});
