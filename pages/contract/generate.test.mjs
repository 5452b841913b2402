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

function withDescription(commands, events, body, cpp) {
  const folder = mkdtempSync(join(tmpdir(), "contract-"));
  try {
    writeFileSync(join(folder, "commands.json"), JSON.stringify(commands));
    writeFileSync(join(folder, "events.json"), JSON.stringify(events));
    if (cpp) writeFileSync(join(folder, "cpp.json"), JSON.stringify(cpp));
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

describe("the pages' generated settings record", () => {
  const settingsModule = fileURLToPath(new URL("../src/contract/settings.ts", import.meta.url));

  it("is what the generator makes of the settings table today", () => {
    const run = generate("settings-ts");
    assert.equal(run.status, 0, run.stderr);
    // On a difference: node pages/contract/generate.mjs settings-ts pages/src/contract/settings.ts
    assert.ok(readFileSync(settingsModule, "utf8") === run.stdout, "pages/src/contract/settings.ts is out of date");
  });

  it("types each row and leaves the unchangeable ones out of the change", () => {
    const folder = mkdtempSync(join(tmpdir(), "settings-"));
    try {
      const table = join(folder, "settings_record.h");
      writeFileSync(
        table,
        [
          "#define VANTREL_SETTINGS_FIELDS(X) \\",
          "  X(anyWords, bool, false, Fill, Boolean) \\",
          '  X(prefix, std::string, "\\"", Required, Text) \\',
          "  X(downloads, std::optional<std::string>, d.download_folder, Fill, NotChangeable) \\",
          "  X(size, WindowSize, WindowSize{}, Required, Size)",
        ].join("\n"),
      );
      const run = spawnSync(process.execPath, [generator, "settings-ts", "-", table], { encoding: "utf8" });
      assert.equal(run.status, 0, run.stderr);
      assert.ok(
        run.stdout.includes(
          "  anyWords: boolean;\n  prefix: string;\n  downloads: string | null;\n  size: { width: number; height: number };",
        ),
        run.stdout,
      );
      assert.ok(run.stdout.includes('ChangeableSetting =\n  | "anyWords"\n  | "prefix"\n  | "size";'), run.stdout);
      writeFileSync(table, "  X(when, std::chrono::seconds, {}, Fill, U64) \\\n");
      const refused = spawnSync(process.execPath, [generator, "settings-ts", "-", table], { encoding: "utf8" });
      assert.equal(refused.status, 1);
      assert.match(refused.stderr, /no TypeScript type for the C\+\+ type std::chrono::seconds/);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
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

describe("the C++ argument structs", () => {
  const command = (args) => ({ name: "rename_album", thread: "main", args });
  // The field each contract type becomes, and its entry of the shape table.
  const cases = [
    ["string", "std::string album_id{};", "String, true, false"],
    ["number", "std::int64_t album_id{};", "Number, true, false"],
    ["boolean", "bool album_id{};", "Boolean, true, false"],
    ["string | null", "std::optional<std::string> album_id{};", "String, true, true"],
    ["null | boolean", "std::optional<bool> album_id{};", "Boolean, true, true"],
    ['"grid" | "list"', "std::string album_id{};", "String, true, false"],
    ["string[]", "std::vector<std::string> album_id{};", "Array, true, false"],
    ["Named[]", "std::vector<nlohmann::json> album_id{};", "Array, true, false"],
    ["Id", "std::int64_t album_id{};", "Number, true, false"],
    ["Named", "nlohmann::json album_id{};", "Any, true, true"],
    ["unknown", "nlohmann::json album_id{};", "Any, true, true"],
    ["{ a: string }", "nlohmann::json album_id{};", "Any, true, true"],
    ["string | number", "nlohmann::json album_id{};", "Any, true, true"],
    ["[string, boolean | null]", "nlohmann::json album_id{};", "Any, true, true"],
  ];
  const types = { Named: "{ [key: string]: unknown }", Id: "number" };
  for (const [type, field, shape] of cases) {
    it(`makes ${type} a field of its type`, () => {
      withDescription({ types, commands: [command({ albumId: type })] }, { events: [] }, (folder) => {
        const run = generate("cpp-args", folder);
        assert.equal(run.status, 0, run.stderr);
        assert.ok(run.stdout.includes(`  ${field}\n`), run.stdout);
        assert.ok(run.stdout.includes(`ArgumentShape{"albumId", ArgumentKind::${shape}}`), run.stdout);
      });
    });
  }

  it("makes an optional key an optional, and reads the keys in the contract's order", () => {
    withDescription({ commands: [command({ "title?": "string", albumId: "number" })] }, { events: [] }, (folder) => {
      const run = generate("cpp-args", folder);
      assert.equal(run.status, 0, run.stderr);
      assert.ok(run.stdout.includes("  std::optional<std::string> title{};\n  std::int64_t album_id{};\n"), run.stdout);
      assert.match(run.stdout, /decode_field\(request, "title", args.title, failure\) \|\|\s+!decode_field\(request, "albumId"/);
      assert.ok(run.stdout.includes('ArgumentShape{"title", ArgumentKind::String, false, true}'), run.stdout);
    });
  });

  it("takes a key's C++ type from cpp.json, and a record's command to its subsystem's header", () => {
    const cpp = {
      args: {
        "rename_album.size": { for: "number", type: "std::uint32_t" },
        "rename_album.cover": { for: "Cover | null", type: "albums::Cover", header: "albums/cover.h" },
        "rename_album.theme": { for: "Theme", type: "albums::Theme", header: "albums/cover.h" },
      },
    };
    const commands = [command({ size: "number", cover: "Cover | null", theme: "Theme" }), { name: "shuffle_albums", thread: "main" }];
    withDescription(
      { types: { Cover: "unknown", Theme: "{ [key: string]: unknown }" }, commands },
      { events: [] },
      (folder) => {
        const run = generate("cpp-args", folder);
        assert.equal(run.status, 0, run.stderr);
        const file = (path) => run.stdout.split(/^(?=\/\/ [a-z_]+\/command_[a-z]+\.h$)/m).find((f) => f.startsWith(`// ${path}\n`));
        const albums = file("albums/command_args.h");
        assert.ok(albums.includes('#include "albums/cover.h"'), albums);
        assert.ok(albums.includes("  std::uint32_t size{};\n  std::optional<albums::Cover> cover{};\n  albums::Theme theme{};\n"), albums);
        const common = file("commands/command_args.h");
        assert.ok(common.includes("struct ShuffleAlbums {") && !common.includes("struct RenameAlbum {"), common);
      },
      cpp,
    );
  });

  const refusals = [
    [
      "a contract type changed since",
      { "rename_album.size": { for: "string", type: "double" } },
      /was written for `string`; the contract now says `number`/,
    ],
    ["an unknown command", { "rename_albums.size": { for: "number", type: "double" } }, /no command rename_albums/],
    ["an unknown key", { "rename_album.width": { for: "number", type: "double" } }, /has no argument width/],
    ["a header outside a subsystem", { "rename_album.size": { for: "number", type: "X", header: "x.h" } }, /is not <subsystem>\/<file>.h/],
  ];
  for (const [name, args, message] of refusals) {
    it(`refuses a cpp.json entry for ${name}`, () => {
      withDescription(
        { commands: [command({ size: "number" })] },
        { events: [] },
        (folder) => {
          const run = generate("cpp-args", folder);
          assert.equal(run.status, 1);
          assert.match(run.stderr, message);
        },
        { args },
      );
    });
  }
});

describe("the C++ reply types", () => {
  const types = {
    Success: "{ success: true }",
    Failed: "{ success: false; error: string }",
    JsonObject: "{ [key: string]: unknown }",
    Song: "{ id: number; title: string; note?: string | null }",
    Row: "{ [key: string]: unknown }",
  };
  const generateReply = (reply, errorReply, body, cpp) =>
    withDescription(
      { types, commands: [{ name: "rename_album", thread: "main", reply, ...(errorReply === false ? { errorReply } : {}) }] },
      { events: [] },
      (folder) => {
        const run = generate("cpp-args", folder);
        assert.equal(run.status, 0, run.stderr);
        body(run.stdout);
      },
      cpp,
    );
  // The Reply each contract reply becomes, with (true) or without (false) the
  // common failure reply, and a text the generated writer holds.
  const cases = [
    ["null", false, "commands::Null", ""],
    ["null", true, "std::variant<commands::Null, commands::ErrorReply>", ""],
    ["Success | Failed", true, "std::variant<commands::Success, commands::Failed, commands::ErrorReply>", ""],
    ["string | null", false, "std::optional<std::string>", ""],
    ["boolean", false, "bool", ""],
    ["Record<string, never>", false, "commands::EmptyObject", ""],
    ["Song[]", false, "std::vector<commands::replies::Song>", 'if (v.note) out["note"] = reply_value(*v.note);'],
    [
      "{ success: true; message: string } | Failed",
      true,
      "std::variant<commands::replies::RenameAlbumReply, commands::Failed, commands::ErrorReply>",
      'out["success"] = true;\n  out["message"] = reply_value(v.message);',
    ],
    [
      "{ success: true; icon: string } | { success: false; icon: null }",
      false,
      "std::variant<commands::replies::RenameAlbumReply, commands::replies::RenameAlbumReply2>",
      'out["icon"] = reply_value(v.icon);',
    ],
    [
      "{ flags: { grid: boolean }; rows: Row[]; count?: number }",
      false,
      "commands::replies::RenameAlbumReply",
      "struct RenameAlbumReply {\n  commands::replies::RenameAlbumReplyFlags flags{};\n  nlohmann::json rows{};\n  std::optional<std::int64_t> count{};\n};",
    ],
    ["JsonObject", true, "nlohmann::json", ""],
    ["JsonObject[]", false, "nlohmann::json", ""],
    ["{ success: boolean; [key: string]: unknown }", true, "nlohmann::json", ""],
    ["JsonObject & { success: boolean }", true, "nlohmann::json", ""],
    ["unknown", false, "nlohmann::json", ""],
  ];
  for (const [reply, errorReply, cpp, writer] of cases) {
    it(`makes ${reply}${errorReply ? " (or the failure reply)" : ""} ${cpp}`, () => {
      generateReply(reply, errorReply, (out) => {
        assert.ok(out.includes(`  using Reply = ${cpp};\n`), out);
        assert.ok(out.includes(writer), out);
      });
    });
  }

  it("maps a record to the back end's type from cpp.json, and lists the handlers still answering with JSON", () => {
    const cpp = {
      replies: {
        records: {
          Song: { for: types.Song, type: "albums::Song", header: "albums/song.h", write: ".to_json" },
        },
        json: ["rename_album"],
      },
    };
    generateReply(
      "{ songs: Song[] }",
      false,
      (out) => {
        assert.ok(out.includes("  std::vector<albums::Song> songs{};\n"), out);
        assert.ok(out.includes("static nlohmann::json write(const albums::Song& v) { return v.to_json(); }"), out);
        assert.ok(out.includes("  static constexpr bool kRepliesJson = true;\n"), out);
        assert.ok(out.includes("// albums/command_args.h\n"), out);
      },
      cpp,
    );
  });

  const refusals = [
    ["a record's type changed since", { records: { Song: { for: "{ id: number }", type: "nlohmann::json" } } }, /was written for/],
    ["a record without its writer", { records: { Song: { for: types.Song, type: "albums::Song" } } }, /needs the function that writes it/],
    ["an unknown command", { json: ["rename_albums"] }, /no command rename_albums/],
  ];
  for (const [name, replies, message] of refusals) {
    it(`refuses cpp.json's replies with ${name}`, () => {
      withDescription(
        { types, commands: [{ name: "rename_album", thread: "main", reply: "Song" }] },
        { events: [] },
        (folder) => {
          const run = generate("cpp-args", folder);
          assert.equal(run.status, 1);
          assert.match(run.stderr, message);
        },
        { replies },
      );
    });
  }

  it("refuses listing a command whose reply is open", () => {
    withDescription(
      { types, commands: [{ name: "rename_album", thread: "main", reply: "JsonObject" }] },
      { events: [] },
      (folder) => {
        const run = generate("cpp-args", folder);
        assert.equal(run.status, 1);
        assert.match(run.stderr, /is open already/);
      },
      { replies: { json: ["rename_album"] } },
    );
  });
});
