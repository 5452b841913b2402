/*
 * Answers the commands that create, update, delete, fill and list superlinks and look up their
 * icons. Create and update run their form body on the task pool and reply from there; the others
 * work inside the bound handler. A deletion passes through the icon file, the main database, the
 * search index and finally the realms, which are reached only if the database and index steps
 * succeeded. Handlers and pool tasks refer to the SuperlinkContext without owning it, so it must
 * outlive them.
 */
#include "realms/superlink_commands.h"

#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "realms/realm_membership.h"
#include "realms/superlink_forms.h"
#include "realms/command_args.h"
#include "realms/superlink_template.h"
#include "runtime/error_reply.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace realms {

// Reads a JSON object of strings into out.values. One value that does not read as a string fails
// the whole read, and the entries stored before it stay in out.
sorvane::Result<void> read_json(sorvane::JsonReader& r, ParamValues& out) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind != sorvane::JsonPeek::Object) return sorvane::err(sorvane::invalid_type(r, "a map"));
  SORVANE_TRY(r.begin_object());
  std::string key;
  while (true) {
    SORVANE_ASSIGN_OR_RETURN(auto more, r.next_key(key));
    if (!more) return sorvane::ok();
    std::string value;
    SORVANE_TRY(sorvane::read_json(r, value));
    // Assignment lets a later duplicate win: "a":"1" followed by "a":"2" leaves "2".
    out.values[key] = std::move(value);
  }
}

namespace {

namespace fs = std::filesystem;
using commands::CommandRequest;
using nlohmann::json;

// Deletes the documents whose id is `item_id`, commits and reloads the
// reader; the first failure's text.
std::optional<std::string> delete_item_document(const items::ItemIndexCells& cells, const std::string& item_id) {
  const items::SearchFields* fields = cells.search_fields();
  items::IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) return std::string(fields ? items::kIndexWriterMissing : items::kSearchFieldsMissing);
  // Held until the function returns, so the reader's lock below is taken inside the writer's. Code
  // that needs both must keep this order or risk a deadlock.
  std::lock_guard hold(writer->lock);
  items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->id, item_id));
  if (auto committed = writer->writer.commit(); !committed) return committed.error().display();
  // Searches see the deletion only after a reload. Having no reader is not a failure, since the
  // commit already stands.
  if (auto* reader = cells.search_reader()) {
    std::unique_lock lock(reader->lock);
    if (auto reloaded = reader->reader.reload(); !reloaded) return reloaded.error().display();
  }
  return std::nullopt;
}

// Runs a form body on the pool and answers from there.
void run_form_body(runtime::TaskPool& pool, CommandRequest request, json form,
                   json (*body)(const json&, const SuperlinkContext&), const SuperlinkContext& context) {
  // The task's lambda is not mutable, so a request captured by value would be const there; behind
  // the pointer it can still be moved into the reply.
  auto shared = std::make_shared<CommandRequest>(std::move(request));
  pool.spawn([shared, form = std::move(form), body, &context] {
    commands::respond_json(std::move(*shared), body(form, context));
  });
}

}  // namespace

// Once the form is accepted, a failed step does not stop the next ones up to the index: each
// failure only clears removed, and one common error is returned at the end. An error reply can
// therefore follow deletions that did take effect.
commands::args::DeleteSuperlink::Reply delete_superlink_impl(const json& form, const SuperlinkContext& c) {
  const auto member = [&form](const char* key) -> const json* {
    if (!form.is_object()) return nullptr;
    auto it = form.find(key);
    return it == form.end() ? nullptr : &*it;
  };
  const json* dbid = member("dbid");
  const json* item_id = member("id");
  // The pointers are tested before they are used. The unsigned check keeps the conversion to int64
  // in range: 9223372036854775808, one above the maximum, is rejected here instead of turning
  // negative.
  if (!dbid || !dbid->is_number_integer() || !item_id || !item_id->is_string() ||
      (dbid->is_number_unsigned() &&
       dbid->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return commands::error_reply("Missing Superlink ID");
  }
  const std::int64_t id = dbid->get<std::int64_t>();
  const std::string item = item_id->get<std::string>();
  auto shared = runtime::required(c.main_db, "main_db").get();
  if (!shared) return commands::error_reply("Failed to delete Superlink");

  // The form's icon only decides whether to look for a file. The path that gets removed comes from
  // the database row, never from the form.
  if (const json* icon = member("icon"); icon && icon->is_string()) {
    std::optional<std::string> stored;
    {
      // The inner scope finalizes the statement and frees the database before any file work
      // starts.
      auto db = shared->lock();
      auto statement = db->prepare("SELECT icon FROM Superlinks WHERE id = ?1");
      if (statement && statement->bind_int(1, id)) {
        auto found = statement->step();
        if (found && *found && statement->row().column_type(0) == SQLITE_TEXT) stored = statement->row().column_text(0);
      }
    }
    // Only our own icon files go; a path elsewhere (a user's picture kept by
    // an older version) is left alone.
    auto icons_dir = superlink_icons_dir(c);
    if (stored && icons_dir && is_inside_icons_dir(*icons_dir, *stored)) {
      // With an error_code, remove does not throw, and a file that is missing or cannot be removed
      // does not fail the deletion.
      std::error_code ignored;
      fs::remove(*stored, ignored);
    }
  }

  bool removed = true;
  {
    auto db = shared->lock();
    // The parameters go before the superlink they refer to, the order a foreign key would demand.
    // The second statement runs even if the first one failed.
    for (const char* sql :
         {"DELETE FROM SuperlinkParams WHERE superlink_id = ?1", "DELETE FROM Superlinks WHERE id = ?1"}) {
      auto statement = db->prepare(sql);
      if (!statement || !statement->bind_int(1, id) || !statement->run()) removed = false;
    }
  }
  // The database lock has been released by now, so it is not held while the index locks are
  // awaited.
  if (const auto failed = delete_item_document(*c.cells, item)) {
    std::cout << "DELETE_SUPERLINK_INDEX_ERR: " << *failed << std::endl;
    removed = false;
  }
  // On failure the item keeps its place in the realms. The request can be repeated, as a DELETE
  // that matches no row still succeeds.
  if (!removed) return commands::error_reply("Failed to delete Superlink");
  remove_item_from_all_realms(item, "Superlink", *c.realms);
  return commands::Success{};
}

json get_all_superlinks_impl(const SuperlinkContext& c) {
  auto found = items::item_docs_of_kind("Superlink", kSuperlinkListLimit, *c.cells);
  // A failed search is logged and answered with an empty array, so the page sees the same reply as
  // when there are no superlinks.
  if (!found) {
    std::cout << "SEARCH_SUPERLINKS_ERR: " << found.error() << std::endl;
    return json::array();
  }
  json list = json::array();
  for (auto& doc : *found) list.push_back(std::move(doc));
  return list;
}

json get_superlink_icon_path_impl(const std::string& superlink_id, const SuperlinkContext& c) {
  const json none{{"icon_path", nullptr}};
  auto shared = runtime::required(c.main_db, "main_db").get();
  if (!shared) return none;
  // Takes the part after the last dash: "a-b-7" gives "7", and an id without a dash is used whole.
  const auto dash = superlink_id.rfind('-');
  const std::string key = dash == std::string::npos ? superlink_id : superlink_id.substr(dash + 1);
  // Declared before the statement, so the statement is finalized while the lock is still held.
  auto db = shared->lock();
  auto statement = db->prepare("SELECT icon FROM Superlinks WHERE id = ?1");
  if (!statement) {
    std::cerr << "FAILED TO PREPARE GET SLINK ICON STATEMENT: " << statement.error().message << std::endl;
    return none;
  }
  if (!statement->bind_text(1, key)) return none;
  auto found = statement->step();
  if (!found || !*found) return none;
  const auto row = statement->row();
  // A row whose icon is not text gives an empty path with success set; a missing row gives a null
  // path and no success field.
  return json{{"icon_path", row.column_type(0) == SQLITE_TEXT ? row.column_text(0) : std::string()}, {"success", true}};
}

void bind_superlink_commands(commands::CommandRegistry& registry, runtime::TaskPool& pool,
                             const SuperlinkContext& context) {
  // The handlers copy these pointers, because they run long after this function's own parameters
  // are gone.
  const SuperlinkContext* c = &context;
  runtime::TaskPool* p = &pool;
  registry.bind<commands::args::CreateSuperlink>([c, p](CommandRequest request, commands::args::CreateSuperlink args) {
    run_form_body(*p, std::move(request), std::move(args.form), &create_superlink_from_form, *c);
  });
  registry.bind<commands::args::UpdateSuperlink>([c, p](CommandRequest request, commands::args::UpdateSuperlink args) {
    run_form_body(*p, std::move(request), std::move(args.form), &update_superlink_from_form, *c);
  });
  registry.bind<commands::args::DeleteSuperlink>(
      [c](commands::args::DeleteSuperlink args) { return delete_superlink_impl(args.form, *c); });
  // Needs neither context nor pool. args belongs to this call, so its blocks can be moved out.
  registry.bind<commands::args::EvaluateSuperlink>([](commands::args::EvaluateSuperlink args) {
    auto& pref = args.pref;
    auto& blocks = args.blocks;
    auto& values = args.param_data;
    auto& fallback = args.fallback_uri;
    return fill_superlink_template(pref, std::move(blocks), values.values, fallback);
  });
  registry.bind<commands::args::GetAllSuperlinks>(
      [c](CommandRequest request) { commands::respond_json(std::move(request), get_all_superlinks_impl(*c)); });
  registry.bind<commands::args::GetSuperlinkIconPath>(
      [c](CommandRequest request, commands::args::GetSuperlinkIconPath args) {
        commands::respond_json(std::move(request), get_superlink_icon_path_impl(args.superlink_id, *c));
      });
}

}  // namespace realms
