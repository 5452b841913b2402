/*
 * Answers the history commands by running SQL on the shared connection and turning the outcome
 * into JSON or an error reply. Rows pass through read_items, which keeps read errors as elements,
 * and then through convert_clipboard_rows, which logs and drops them. Where image files are
 * deleted, their paths are read before the rows go and the files are removed only after the row
 * deletion succeeded. bind_history_commands connects the handlers to the registry; a search is the
 * exception, as it only records its id and leaves the work to a task pool.
 */
#include <algorithm>
#include <iostream>

#include "clipboard/command_args.h"
#include "clipboard/history.h"
#include "platform/paths.h"
#include "runtime/error_reply.h"
#include "runtime/required.h"

namespace clipboard {

namespace {

using nlohmann::json;
using commands::CommandRequest;

// A folder set in the context wins; otherwise the images folder under the application data is
// used. When that place is unknown too, the result is an empty path.
std::filesystem::path images_dir_of(const ClipboardContext& context) {
  if (!context.images_dir.empty()) return context.images_dir;
  auto app_data = platform::paths().app_data_dir();
  return app_data ? *app_data / std::string(kClipboardImagesFolder) : std::filesystem::path();
}

// Every row of a run statement as an item or the error met reading it; a
// failed step is the last element.
std::vector<sorvane::Result<ClipboardItem>> read_items(mdb::Statement& statement, mdb::DbResult<bool> more) {
  // `more` must be the result of a step already taken, as the row it stands on is read before the
  // next step. With two rows it sees true, true, false and returns two elements.
  std::vector<sorvane::Result<ClipboardItem>> rows;
  for (;; more = statement.step()) {
    if (!more) {
      // Rows read before the failure stay in the list, so the caller still shows them and the
      // conversion logs this last element.
      rows.push_back(sorvane::err(more.error().message));
      return rows;
    }
    if (!*more) return rows;
    rows.push_back(clipboard_item_from_row(statement.row()));
  }
}

// Every failure gives 0, the same answer as an empty history; only the log tells them apart.
json last_updated_time(const ClipboardContext& context) {
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return 0;
  auto connection = shared->lock();
  auto statement = connection->prepare("SELECT uat FROM ClipboardItems ORDER BY uat DESC LIMIT 1");
  if (!statement) {
    err << "Failed to prepare statement: " << statement.error().message << std::endl;
    return 0;
  }
  auto row = statement->step();
  if (!row) {
    err << "Failed to execute query: " << row.error().message << std::endl;
    return 0;
  }
  if (!*row) return 0;
  auto uat = statement->row().get_int("uat");
  if (!uat) {
    err << "Failed to get uat value: " << uat.error().message << std::endl;
    return 0;
  }
  return *uat;
}

json load_first_screen(const ClipboardContext& context, std::int64_t limit, std::int64_t offset) {
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  auto connection = shared->lock();

  // Pinned rows are left out here because they travel in their own list.
  auto page = connection->prepare("SELECT * FROM ClipboardItems WHERE pinned = 0 ORDER BY uat DESC LIMIT ? OFFSET ?");
  if (!page) {
    err << "Failed to prepare SELECT statement: " << page.error().message << std::endl;
    return runtime::error_reply("Failed to load clipboard history");
  }
  // Wrapped in a lambda because SORVANE_TRY returns the error from the enclosing function, which
  // must then return a DbResult and not JSON. A failed bind and a failed first step thus share one
  // error path. The same pattern recurs in the functions below.
  auto first = [&]() -> mdb::DbResult<bool> {
    SORVANE_TRY(page->bind_int(1, limit));
    SORVANE_TRY(page->bind_int(2, offset));
    return page->step();
  }();
  if (!first) {
    err << "Failed to execute SELECT query: " << first.error().message << std::endl;
    return runtime::error_reply("Failed to load clipboard history B");
  }
  json entries = convert_clipboard_rows(read_items(*page, std::move(first)), kRowLabels, err);

  json pinned = json::array();
  // Pinned rows come only with the first screen; for any other offset the reply has an empty
  // "pinned" array.
  if (offset == 0) {
    auto statement = connection->prepare("SELECT * FROM ClipboardItems WHERE pinned = 1 ORDER BY uat DESC LIMIT 10");
    if (!statement) {
      err << "Failed to prepare PINNED statement: " << statement.error().message << std::endl;
      return runtime::error_reply("Failed to get PINNED clipboard history");
    }
    // The first step is checked apart from the rest: its failure makes the whole reply an error,
    // while a later one in read_items only shortens the list.
    auto more = statement->step();
    if (!more) {
      err << "Failed to execute PINNED query: " << more.error().message << std::endl;
      return runtime::error_reply("Failed to load PINNED clipboard history");
    }
    pinned = convert_clipboard_rows(read_items(*statement, std::move(more)),
                                    {"Error deserializing pinned row: ", "Error serializing pinned item: "}, err);
  }

  // Counts the whole table, pinned rows included, so the total can be larger than the number of
  // rows reachable through the page statement above.
  auto count = connection->prepare("SELECT COUNT(*) FROM ClipboardItems");
  if (!count) {
    err << "Failed to prepare COUNT statement: " << count.error().message << std::endl;
    return runtime::error_reply("Failed to count clipboard history");
  }
  auto counted = count->step();
  if (!counted || !*counted) {
    err << "Failed to execute COUNT query: " << (counted ? "no count row" : counted.error().message) << std::endl;
    return runtime::error_reply("Failed to count clipboard history");
  }
  const std::int64_t total = count->row().column_int(0);
  // The database's lock first, then the application name's.
  const std::string front_app = runtime::required(context.current_app, "current_app").get();
  release_history_memory();
  return {{"ca", front_app}, {"count", total}, {"entries", std::move(entries)}, {"pinned", std::move(pinned)}};
}

json clear_history(const ClipboardContext& context) {
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  // Does not wait, unlike the other commands here: if the connection is in use, the caller gets
  // the locked reply at once and nothing has been changed.
  auto connection = shared->try_lock();
  if (!connection) return runtime::error_reply(mdb::kDatabaseLocked);

  // The image files the rows own, read before the rows go.
  std::vector<std::string> images;
  // Only unlinked png rows with a path count as owners of a file. If this query fails, the
  // clearing goes on with the paths collected so far.
  if (auto owned =
          (*connection)
              ->prepare(
                  "SELECT file_path FROM ClipboardItems WHERE type = 'png' AND link = 0 AND file_path IS NOT NULL")) {
    for (auto more = owned->step(); more && *more; more = owned->step()) images.push_back(owned->row().column_text(0));
  }
  // No condition, so pinned rows are deleted as well.
  auto remove = (*connection)->prepare("DELETE FROM ClipboardItems");
  if (!remove) {
    err << "Failed to prepare DELETE statement: " << remove.error().message << std::endl;
    return runtime::error_reply("Clear history failed: " + remove.error().message);
  }
  if (auto ran = remove->run(); !ran) return runtime::error_reply("Clear history failed: " + ran.error().message);

  const std::filesystem::path folder = images_dir_of(context);
  // Runs after the DELETE has succeeded; had it failed, the rows would still be there and need
  // their images. A file that cannot be removed is logged, and the loop goes on with the next.
  for (const std::string& image : images) {
    if (auto removed = remove_clipboard_image(folder, image); !removed) err << removed.error() << std::endl;
  }

  // SQLite keeps the last id of AUTOINCREMENT tables in sqlite_sequence. Without this table's
  // entry the next stored row gets id 1 again.
  auto reset = (*connection)->prepare("DELETE FROM sqlite_sequence WHERE name = 'ClipboardItems'");
  if (!reset) {
    err << "Failed to prepare sequence reset statement: " << reset.error().message << std::endl;
    return runtime::error_reply("Clear history failed: " + reset.error().message);
  }
  if (auto ran = reset->run(); !ran) return runtime::error_reply("Clear history failed: " + ran.error().message);
  return {{"success", true}};
}

json edit_item_text(const ClipboardContext& context, const ClipboardItem& item, const std::string& text) {
  // An empty text is no edit: the stored content and its time stay as they are, and the caller is
  // told of success.
  if (text.empty()) return {{"success", true}};
  // Taken before the wait for the lock, so the row gets the time of the request. As lists are
  // ordered by uat, newest first, the edited entry moves to the front.
  const std::int64_t now = now_ms_of(context);
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  auto connection = shared->lock();
  auto statement = connection->prepare("UPDATE ClipboardItems SET content = ?, uat = ? WHERE id = ?");
  if (!statement) {
    err_of(context) << "Failed to prepare EDIT statement: " << statement.error().message << std::endl;
    return runtime::error_reply("Edit failed: " + statement.error().message);
  }
  auto ran = [&]() -> mdb::DbResult<void> {
    SORVANE_TRY(statement->bind_text(1, text));
    SORVANE_TRY(statement->bind_int(2, now));
    // Of the item the caller sent, only the id is used. If no row has it, the UPDATE changes
    // nothing and still counts as success.
    SORVANE_TRY(statement->bind_int(3, item.id));
    return statement->run();
  }();
  if (!ran) return runtime::error_reply("Edit failed: " + ran.error().message);
  return {{"success", true}};
}

json rename_item(const ClipboardContext& context, std::int64_t id, const std::string& name) {
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  auto connection = shared->lock();
  auto statement = connection->prepare("UPDATE ClipboardItems SET name = ? WHERE id = ?");
  if (!statement) {
    err_of(context) << "Failed to prepare RENAME statement: " << statement.error().message << std::endl;
    return runtime::error_reply("Rename failed: " + statement.error().message);
  }
  auto ran = [&]() -> mdb::DbResult<void> {
    // An empty name is stored as NULL, so clearing the name leaves the entry unnamed instead of
    // named with an empty text.
    SORVANE_TRY(name.empty() ? statement->bind_null(1) : statement->bind_text(1, name));
    SORVANE_TRY(statement->bind_int(2, id));
    return statement->run();
  }();
  if (!ran) return runtime::error_reply("Rename failed: " + ran.error().message);
  return {{"success", true}};
}

// The entry's row goes; its image file goes with it only when the stored row
// says the entry owns one (the page's copy of the entry names no file).
json delete_item(const ClipboardContext& context, std::int64_t id) {
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  auto connection = shared->lock();

  // Stays empty when the row owns no file, does not exist or cannot be read; the row is then
  // deleted without touching any file.
  std::optional<std::string> image;
  // The statement lives only as long as this if, so it is finished before the DELETE below is
  // prepared.
  if (auto owned = connection->prepare("SELECT file_path FROM ClipboardItems WHERE id = ? AND type = 'png' AND link = "
                                       "0 AND file_path IS NOT NULL")) {
    if (owned->bind_int(1, id)) {
      if (auto found = owned->step(); found && *found) image = owned->row().column_text(0);
    }
  }
  auto statement = connection->prepare("DELETE FROM ClipboardItems WHERE id = ?");
  if (!statement) {
    err << "Failed to prepare DELETE statement: " << statement.error().message << std::endl;
    return runtime::error_reply("Failed to delete item: " + statement.error().message);
  }
  // Deleting an id that is not there is no error: no row matches and the reply is success.
  auto ran = [&]() -> mdb::DbResult<void> {
    SORVANE_TRY(statement->bind_int(1, id));
    return statement->run();
  }();
  if (!ran) {
    err << "Failed to DELETE item: " << ran.error().message << std::endl;
    return runtime::error_reply("Failed to delete item: " + ran.error().message);
  }
  // The file goes after the row, so a failed DELETE leaves the entry with its image. Unlike in
  // clear_history, a file that cannot be removed turns the reply into an error, although the row
  // is already gone.
  if (image) {
    if (auto removed = remove_clipboard_image(images_dir_of(context), *image); !removed) {
      err << "CB_DEL_ERR " << removed.error() << std::endl;
      return runtime::error_reply("Failed to delete item data: " + removed.error());
    }
  }
  return {{"success", true}};
}

// One of the three filters: every row whose column equals the value. By
// type, by application, by domain (the commands' order below).
struct FilterKind {
  // Must take exactly one text parameter, which filter_history binds as number 1.
  const char* sql;
  // Followed in the log by the database's message, as execute_log is.
  const char* prepare_log;
  // The database's message is appended to this reply, while execute_reply is sent as it stands.
  const char* prepare_reply;
  const char* execute_log;
  const char* execute_reply;
};
// bind_history_commands picks these by index, so a new or moved entry must keep 0 for type, 1 for
// application and 2 for domain. The type is compared exactly: "text" does not bring in linked rows
// as it does in append_history_filter. Pinned rows are included.
constexpr FilterKind kFilters[] = {
    {"SELECT * FROM ClipboardItems WHERE type = ? ORDER BY uat DESC", "Failed to prepare FILTER statement: ",
     "Filter failed: ", "Failed to execute FILTER query: ", "Failed to filter clipboard history A"},
    {"SELECT * FROM ClipboardItems WHERE source = ? ORDER BY uat DESC", "Failed to prepare APP FILTER statement: ",
     "App filter failed: ", "Failed to execute APP FILTER query: ", "Failed to app filter clipboard history A"},
    {"SELECT * FROM ClipboardItems WHERE domain = ? ORDER BY uat DESC", "Failed to prepare web FILTER statement: ",
     "Web filter failed: ", "Failed to execute Web FILTER query: ", "Failed to web filter clipboard history A"},
};

json filter_history(const ClipboardContext& context, const FilterKind& kind, const std::string& value) {
  // Without a value no query runs. The reply has no entries and "success" false, which differs
  // from an error_reply.
  if (value.empty()) return {{"entries", json::array()}, {"success", false}};
  std::ostream& err = err_of(context);
  auto shared = connection_of(context);
  if (!shared) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  auto connection = shared->lock();
  auto statement = connection->prepare(kind.sql);
  if (!statement) {
    err << kind.prepare_log << statement.error().message << std::endl;
    return runtime::error_reply(kind.prepare_reply + statement.error().message);
  }
  auto first = [&]() -> mdb::DbResult<bool> {
    SORVANE_TRY(statement->bind_text(1, value));
    return statement->step();
  }();
  if (!first) {
    err << kind.execute_log << first.error().message << std::endl;
    return runtime::error_reply(kind.execute_reply);
  }
  // The statements have no LIMIT, so this list can be as long as the history.
  return {{"entries", convert_clipboard_rows(read_items(*statement, std::move(first)), kRowLabels, err)},
          {"success", true}};
}

// "http://", then "https://", then "www." removed wherever they occur.
std::string domain_display_name(std::string domain) {
  for (std::string_view part : {"http://", "https://", "www."}) {
    // The search goes on at the place of the cut, because the text after the removed part has
    // moved there.
    for (std::size_t at = domain.find(part); at != std::string::npos; at = domain.find(part, at)) {
      domain.erase(at, part.size());
    }
  }
  return domain;
}

json source_list(const ClipboardContext& context) {
  std::ostream& err = err_of(context);
  // Filled by both queries below through the lambda's reference. Without a database the empty
  // array is the reply, not an error.
  json rows = json::array();
  auto shared = connection_of(context);
  if (!shared) return rows;
  auto connection = shared->lock();

  // Reads one grouped query's rows into `rows`; false when the listing ends
  // early (the rows so far are the reply, unsorted).
  const auto gather = [&](std::string_view sql, std::string_view tag, bool web) {
    auto statement = connection->prepare(sql);
    if (!statement) {
      err << "Failed to prepare " << tag << " statement: " << statement.error().message << std::endl;
      return false;
    }
    // Tells the log whether the query failed to run at all or broke off at a later row.
    bool first = true;
    for (;;) {
      auto more = statement->step();
      if (!more) {
        err << "Failed to " << (first ? "execute " : "fetch ") << tag << (first ? " query: " : " row: ")
            << more.error().message << std::endl;
        return false;
      }
      first = false;
      // Reaching the end of the rows is the only way to return true.
      if (!*more) return true;
      const mdb::Row row = statement->row();
      // A row without a name to show (no source, or no domain) is no
      // source; the listing goes on without it.
      auto name = row.get_optional_text(web ? "domain" : "source");
      // A value that cannot be read ends the listing, whereas a NULL, handled next, skips just
      // this row.
      if (!name) {
        err << "Failed to get " << (web ? "domain" : "source") << " value: " << name.error().message << std::endl;
        return false;
      }
      if (!*name) {
        if (!web) err << "Failed to get source value: the source is NULL" << std::endl;
        continue;
      }
      auto app_id = row.get_text("source_app_id");
      // An application id that cannot be read costs only this entry; a time that cannot be read,
      // below, ends the listing, as the final sort needs one in each entry.
      if (!app_id) {
        err << "Failed to get source_app_id value: " << app_id.error().message << std::endl;
        continue;
      }
      // SQLite names an unaliased result column after its expression, so this text and the one in
      // both queries must change together.
      auto uat = row.get_int("MAX(uat)");
      if (!uat) {
        err << "Failed to get max_uat value: " << uat.error().message << std::endl;
        return false;
      }
      if (web) {
        // A web entry carries the domain as stored beside the shortened name for display, so the
        // exact value remains available, for instance for the domain filter.
        rows.push_back({{"domain", **name},
                        {"source", domain_display_name(**name)},
                        {"source_app_id", *app_id},
                        {"source_type", "web"},
                        {"uat", *uat}});
      } else {
        rows.push_back({{"source", **name}, {"source_app_id", *app_id}, {"source_type", "app"}, {"uat", *uat}});
      }
    }
  };
  // The second query runs only if the first one reached its end. Grouping by name and application
  // id lists one name with two ids twice. Domains are grouped alone: beside a single MAX(), SQLite
  // takes source_app_id from the row with the newest uat.
  if (!gather("SELECT source, source_app_id, MAX(uat) FROM ClipboardItems GROUP BY source, source_app_id "
              "ORDER BY MAX(uat) DESC",
              "SOURCE", false) ||
      !gather("SELECT domain, source_app_id, MAX(uat) FROM ClipboardItems GROUP BY domain ORDER BY MAX(uat) DESC",
              "DOMAIN", true)) {
    return rows;
  }
  // Each query is sorted only in itself, so the joined list needs one more sort. Applications at
  // 90 and 40 and domains at 70 and 40 become 90, 70, 40, 40; the stable sort keeps the
  // application first where times are equal.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    return a["uat"].get<std::int64_t>() > b["uat"].get<std::int64_t>();
  });
  return rows;
}

}  // namespace

// The handlers run after this function has returned, so each keeps its own copy of the context.
// What the context points to, such as the database and the pool, must outlive the registry.
void bind_history_commands(commands::CommandRegistry& registry, const ClipboardContext& context) {
  registry.bind<commands::args::GetClipboardHistoryLastUpdatedTime>(
      [context](CommandRequest request) { commands::respond_json(std::move(request), last_updated_time(context)); });
  registry.bind<commands::args::LoadClipboardHistory>(
      [context](CommandRequest request, commands::args::LoadClipboardHistory args) {
        commands::respond_json(std::move(request), load_first_screen(context, args.limit, args.offset));
      });
  registry.bind<commands::args::LoadClipboardHistoryPage>(
      [context](CommandRequest request, commands::args::LoadClipboardHistoryPage args) {
        // The braces fill HistoryFilter by position, so their order must stay type, application,
        // domain.
        commands::respond_json(
            std::move(request),
            load_clipboard_history_page_impl(
                context, args.limit, args.offset,
                {std::move(args.filter_type), std::move(args.app_name), std::move(args.domain)}, args.include_count));
      });
  registry.bind<commands::args::SearchClipboardHistory>([context](commands::args::SearchClipboardHistory args) {
    const std::uint64_t search_id = args.search_id;
    // Stored before the task is started: the task compares this number with its own id first and
    // would otherwise take itself for outdated. From here on, searches with another id stop at
    // their next check.
    state_of(context).latest_search_id.store(search_id, std::memory_order_relaxed);
    // A pool set in the context is used first, otherwise the program's shared one for blocking
    // work.
    runtime::TaskPool& pool = context.pool ? *context.pool : runtime::blocking_pool();
    // The task owns its copies of the context, query and filter, because `args` is gone once this
    // handler returns.
    pool.spawn([context, query = std::move(args.query),
                filter = HistoryFilter{std::move(args.filter_type), std::move(args.app_name), std::move(args.domain)},
                search_id] { search_clipboard_history_task(context, query, filter, search_id); });
    // The caller gets null without waiting for the search; the rows arrive later as an event.
    return commands::Null{};
  });
  registry.bind<commands::args::ClearClipboardHistory>(
      [context](CommandRequest request) { commands::respond_json(std::move(request), clear_history(context)); });
  registry.bind<commands::args::EditClipboardItemText>(
      [context](CommandRequest request, commands::args::EditClipboardItemText args) {
        commands::respond_json(std::move(request), edit_item_text(context, args.item, args.updated_text));
      });
  registry.bind<commands::args::RenameClipboardItem>(
      [context](CommandRequest request, commands::args::RenameClipboardItem args) {
        commands::respond_json(std::move(request), rename_item(context, args.item_id, args.new_name));
      });
  registry.bind<commands::args::DeleteClipboardItem>(
      [context](CommandRequest request, commands::args::DeleteClipboardItem args) {
        // Passes on only the id, so delete_item has to look up the image path in the stored row.
        commands::respond_json(std::move(request), delete_item(context, args.item.id));
      });
  registry.bind<commands::args::FilterClipboardHistoryByType>(
      [context](CommandRequest request, commands::args::FilterClipboardHistoryByType args) {
        commands::respond_json(std::move(request), filter_history(context, kFilters[0], args.filter_type));
      });
  registry.bind<commands::args::FilterClipboardHistoryByApplication>(
      [context](CommandRequest request, commands::args::FilterClipboardHistoryByApplication args) {
        commands::respond_json(std::move(request), filter_history(context, kFilters[1], args.app_name));
      });
  registry.bind<commands::args::FilterClipboardHistoryByDomain>(
      [context](CommandRequest request, commands::args::FilterClipboardHistoryByDomain args) {
        commands::respond_json(std::move(request), filter_history(context, kFilters[2], args.domain));
      });
  registry.bind<commands::args::LoadClipboardHistorySourceList>(
      [context](CommandRequest request) { commands::respond_json(std::move(request), source_list(context)); });
}

}  // namespace clipboard
