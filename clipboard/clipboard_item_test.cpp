/*
 * Checks the row reader, the JSON writer and the JSON reader of ClipboardItem against a minimal
 * entry and small variations of it. Rows come from literal SELECT statements on an in-memory
 * database, so a case controls both the names and the SQLite types of its columns. The JSON cases
 * start from the minimal entry's own output and change one thing at a time. The last test follows
 * a read error up to the message a command gives for a bad argument.
 */
#include <gtest/gtest.h>

#include "clipboard/clipboard.h"
#include "commands/commands.h"
#include "commands/test_request.h"

namespace clipboard {
namespace {

// The required columns of a row, then `extra` columns.
sorvane::Result<ClipboardItem> read_row(const std::string& columns) {
  // No table is needed: a SELECT of literals gives one row, and the way each literal is written
  // sets its storage class, integer for 7 and text for '7'.
  auto connection = mdb::Connection::open(":memory:");
  if (!connection) return sorvane::err(connection.error().message);
  auto statement = connection->prepare("SELECT " + columns);
  if (!statement) return sorvane::err(statement.error().message);
  auto stepped = statement->step();
  // A failed step and an empty result end in the same message, as either one means that the test's
  // own SQL is wrong.
  if (!stepped || !*stepped) return sorvane::err("no row");
  return clipboard_item_from_row(statement->row());
}

// The seven columns that the row reader requires. A case adds its own after a comma.
const std::string kRequired =
    "7 AS id, 'text' AS type, 0 AS link, 0 AS pinned, 0 AS deleted, 0 AS link_resolved, 1700000000000 AS uat";

// The item that kRequired reads as. The two have to be kept in step, since most comparisons below
// rest on both.
ClipboardItem minimal() {
  ClipboardItem item;
  item.id = 7;
  item.type = "text";
  item.uat = 1700000000000;
  return item;
}

TEST(ClipboardItemRow, ColumnsAreReadByNameWithTheirTypes) {
  struct Case {
    const char* name;
    std::string columns;
    std::optional<ClipboardItem> expected;  // none: an error
    // A fragment to look for in the message, not the whole of it.
    std::string error = {};
  };
  ClipboardItem with_path = minimal();
  with_path.path = "/tmp/a.png";
  ClipboardItem linked = minimal();
  linked.link = true;
  ClipboardItem widest = minimal();
  // The largest value 32 bits can hold. The zero height beside it shows that 0 is kept as a value
  // and not taken for a missing one.
  widest.file_width = 4294967295u;
  widest.file_height = 0;
  // The cases that change a required column spell out the whole list: adding a second `link` after
  // kRequired would fail as a duplicate field instead of testing the value.
  const Case cases[] = {
      {"webpage is skipped", kRequired + ", 'https://x.test' AS webpage", minimal()},
      {"webpage NULL", kRequired + ", NULL AS webpage", minimal()},
      {"file_path is the path", kRequired + ", '/tmp/a.png' AS file_path", with_path},
      {"link 2 is true",
       "7 AS id, 'text' AS type, 2 AS link, 0 AS pinned, 0 AS deleted, 0 AS link_resolved, "
       "1700000000000 AS uat",
       linked},
      {"link 0.5 is true",
       "7 AS id, 'text' AS type, 0.5 AS link, 0 AS pinned, 0 AS deleted, 0 AS link_resolved, "
       "1700000000000 AS uat",
       linked},
      {"widest width", kRequired + ", 4294967295 AS file_width, 0 AS file_height", widest},
      {"pinned NULL",
       "7 AS id, 'text' AS type, 0 AS link, NULL AS pinned, 0 AS deleted, 0 AS link_resolved, "
       "1 AS uat",
       std::nullopt, "`pinned`"},
      {"width too large", kRequired + ", 4294967296 AS file_width", std::nullopt, "`file_width`"},
      {"width negative", kRequired + ", -1 AS file_width", std::nullopt, "`file_width`"},
      {"text id", "'7' AS id, 'text' AS type, 0 AS link, 0 AS pinned, 0 AS deleted, 0 AS link_resolved, 1 AS uat",
       std::nullopt, "`id`"},
      {"uat missing", "7 AS id, 'text' AS type, 0 AS link, 0 AS pinned, 0 AS deleted, 0 AS link_resolved", std::nullopt,
       "missing field `uat`"},
      {"path twice", kRequired + ", 'a' AS file_path, 'b' AS path", std::nullopt, "duplicate field `path`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = read_row(c.columns);
    if (c.expected) {
      // ASSERT rather than EXPECT, because the next line dereferences the item, which must not
      // happen on an error.
      ASSERT_TRUE(item) << item.error();
      EXPECT_EQ(*item, *c.expected);
    } else {
      ASSERT_FALSE(item);
      EXPECT_NE(item.error().find(c.error), std::string::npos) << item.error();
    }
  }
}

TEST(ClipboardItemJson, SerializeWritesAll24KeysInByteOrder) {
  ClipboardItem item = minimal();
  item.path = "/tmp/a.png";
  const nlohmann::json json = item.serialize();
  ASSERT_EQ(json.size(), 24u);
  int nulls = 0;
  for (const auto& [key, value] : json.items()) nulls += value.is_null();
  // Of the 24 keys, seven are required and path is set, which leaves 16 nulls. Further down,
  // without the path, there are 17.
  EXPECT_EQ(nulls, 16);
  // The first 40 characters hold category_id, content and the start of deleted. That is sorted
  // order; the order of the fields would begin with id.
  EXPECT_EQ(minimal().serialize().dump().substr(0, 40), R"({"category_id":null,"content":null,"dele)");
  EXPECT_EQ(json["path"], "/tmp/a.png");
  EXPECT_FALSE(json.contains("file_path"));
  int all_nulls = 0;
  const nlohmann::json bare = minimal().serialize();
  for (const auto& [key, value] : bare.items()) all_nulls += value.is_null();
  EXPECT_EQ(all_nulls, 17);
  // Reading the output back must give an equal item, so no field may be lost or renamed on the
  // way.
  EXPECT_EQ(ClipboardItem::deserialize(json).value(), item);
}

TEST(ClipboardItemJson, DeserializeAcceptsObjectsAndArraysAndNamesTheFault) {
  const nlohmann::json base = minimal().serialize();
  struct Case {
    const char* name;
    nlohmann::json value;
    std::optional<std::string> error;  // none: reads as `expected`
    // Applied to a minimal item to get the expected one. Left empty, it means that the input reads
    // as the minimal item unchanged.
    std::function<void(ClipboardItem&)> expected = {};
  };
  // An optional key that is absent must read the same as one that is null.
  nlohmann::json no_content = base;
  no_content.erase("content");
  nlohmann::json no_pinned = base;
  no_pinned.erase("pinned");
  nlohmann::json file_path = base;
  file_path.erase("path");
  file_path["file_path"] = "/x";
  // Built from the variant that already has file_path, so this object carries both names of the
  // one field.
  nlohmann::json both_paths = file_path;
  both_paths["path"] = "/y";
  nlohmann::json widest = base;
  widest["file_width"] = 4294967295u;
  // One more than the largest u32, so it must be refused and not wrapped to 0.
  nlohmann::json too_wide = base;
  too_wide["file_width"] = 4294967296u;
  nlohmann::json negative = base;
  negative["file_height"] = -1;
  nlohmann::json unknown = base;
  unknown["webpage"] = "https://x.test";
  // The same item in array form, where position alone says which field is meant. The keys are
  // listed by hand in the reader's order because walking `base` would give them sorted, with
  // category_id first.
  nlohmann::json array = nlohmann::json::array();
  for (const char* key : {"id",
                          "content",
                          "rich_text_content",
                          "ocr_text",
                          "name",
                          "source",
                          "source_app_id",
                          "domain",
                          "link",
                          "syntax",
                          "type",
                          "pinned",
                          "deleted",
                          "link_resolved",
                          "uat",
                          "file_type",
                          "path",
                          "og_desc",
                          "og_image",
                          "og_title",
                          "favicon",
                          "file_width",
                          "file_height",
                          "category_id"}) {
    array.push_back(base[key]);
  }
  nlohmann::json short_array = array;
  // Leaves 23 elements. The one dropped is category_id, which an object may omit, but an array has
  // to be complete.
  short_array.erase(short_array.size() - 1);
  const Case cases[] = {
      {"no content", no_content, std::nullopt},
      {"file_path", file_path, std::nullopt, [](ClipboardItem& i) { i.path = "/x"; }},
      {"unknown keys", unknown, std::nullopt},
      {"widest", widest, std::nullopt, [](ClipboardItem& i) { i.file_width = 4294967295u; }},
      {"array", array, std::nullopt},
      {"no pinned", no_pinned, "missing field `pinned`"},
      {"path twice", both_paths, "duplicate field `path`"},
      {"too wide", too_wide, "invalid value: integer `4294967296`, expected u32"},
      {"negative", negative, "invalid value: integer `-1`, expected u32"},
      {"short array", short_array, "invalid length 23, expected struct ClipboardItem with 24 elements"},
      {"a string", "item", "invalid type: string \"item\", expected struct ClipboardItem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = ClipboardItem::deserialize(c.value);
    if (c.error) {
      ASSERT_FALSE(item);
      EXPECT_EQ(item.error(), *c.error);
    } else {
      ASSERT_TRUE(item) << item.error();
      ClipboardItem expected = minimal();
      if (c.expected) c.expected(expected);
      EXPECT_EQ(*item, expected);
    }
  }
}

// The reader's message must come through whole, behind a prefix naming the argument and the
// command.
TEST(ClipboardItemJson, AnItemArgumentThatDoesNotReadIsTheCommandsArgumentError) {
  nlohmann::json item = minimal().serialize();
  item.erase("uat");
  auto answer = std::make_shared<commands::testing::Answer>();
  auto request = commands::testing::make_request("delete_clipboard_item", {{"item", item}}, answer);
  // Decoded directly, without a registry, so no handler for the command has to be bound.
  auto decoded = commands::decode_arg<ClipboardItem>(request, "item");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "invalid args `item` for command `delete_clipboard_item`: missing field `uat`");
}

}  // namespace
}  // namespace clipboard
