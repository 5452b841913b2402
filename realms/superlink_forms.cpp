#include "realms/superlink_forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <limits>

#include "realms/realm_membership.h"
#include "realms/superlink_template.h"
#include "runtime/error_reply.h"
#include "runtime/required.h"

namespace realms {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- reading the form: a key counts only with its expected JSON type

std::optional<std::string> form_text(const json& form, const char* key) {
  if (!form.is_object()) return std::nullopt;
  auto it = form.find(key);
  if (it == form.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<std::int64_t> integer_of(const json& form, const char* key) {
  if (!form.is_object()) return std::nullopt;
  auto it = form.find(key);
  if (it == form.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}
bool form_flag(const json& form, const char* key) {
  if (!form.is_object()) return false;
  auto it = form.find(key);
  return it != form.end() && it->is_boolean() && it->get<bool>();
}
// A text member of the object member `object`.
std::optional<std::string> inner_text_of(const json& form, const char* object, const char* key) {
  if (!form.is_object()) return std::nullopt;
  auto it = form.find(object);
  return it == form.end() ? std::nullopt : form_text(*it, key);
}

bool is_blank(const std::string& text) { return items::trim_whitespace(text).empty(); }
bool is_web_link(std::string_view link) {
  return link.starts_with("http://") || link.starts_with("https://") || link.starts_with("www.");
}
std::string derived_abbreviation(const std::string& name) {
  return items::lower_cased(items::capitals_and_digits(name));
}

// An optional sign, then ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> decimal_id(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && !std::isdigit(static_cast<unsigned char>(text.front())))) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// ---- the database work

// A transaction of the held connection, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(mdb::Connection& db) : db_(db) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) (void)db_.execute("ROLLBACK");
  }
  mdb::DbResult<void> begin() {
    auto begun = db_.execute("BEGIN IMMEDIATE");
    open_ = begun.ok();
    return begun;
  }
  mdb::DbResult<void> commit() {
    auto committed = db_.execute("COMMIT");
    if (committed) open_ = false;
    return committed;
  }

 private:
  mdb::Connection& db_;
  bool open_ = false;
};

// A file written for a superlink that goes again unless kept.
class WrittenFile {
 public:
  WrittenFile() = default;
  WrittenFile(const WrittenFile&) = delete;
  WrittenFile& operator=(const WrittenFile&) = delete;
  ~WrittenFile() {
    std::error_code ignored;
    if (path_) fs::remove(*path_, ignored);
  }
  void set(fs::path path) { path_ = std::move(path); }
  void keep() { path_.reset(); }

 private:
  std::optional<fs::path> path_;
};

// Runs a prepared statement whose binding `bind` does; the first failure.
template <class Bind>
mdb::DbResult<void> run_statement(mdb::Connection& db, std::string_view sql, Bind&& bind) {
  auto statement = db.prepare(sql);
  if (!statement) return statement.take_err();
  if (auto bound = bind(*statement); !bound) return bound;
  return statement->run();
}

json params_json(const std::vector<SuperlinkParamBlock>& blocks, const std::vector<std::int64_t>& ids,
                 std::int64_t superlink_id) {
  json params = json::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    json param{{"name", b.name},
               {"default_value", text_or_null(b.default_value)},
               {"special_param_type", nullptr},
               {"required", b.required},
               {"superlink_id", superlink_id},
               {"position", b.position},
               {"true_position", b.true_position}};
    if (i < ids.size()) param["id"] = ids[i];
    params.push_back(std::move(param));
  }
  return params;
}

// Where the icon of a new superlink comes from: decided from the form alone,
// so that the favicon is fetched before the database is held.
struct NewIcon {
  enum class From { Nothing, UserPicture, Favicon, AppIcon } from = From::Nothing;
  std::string user_picture;
  std::optional<std::string> favicon;
  std::string bundle_id;
};

NewIcon plan_new_icon(const SuperlinkContext& c, const std::optional<std::string>& ql_icon, const std::string& link,
                      const std::optional<std::string>& bundle_id) {
  NewIcon icon;
  if (ql_icon) {
    icon.from = NewIcon::From::UserPicture;
    icon.user_picture = *ql_icon;
  } else if (is_web_link(link)) {
    icon.from = NewIcon::From::Favicon;
    if (auto origin = favicon_origin_of_link(link)) icon.favicon = fetch_superlink_favicon(c, *origin);
  } else if (bundle_id) {
    icon.from = NewIcon::From::AppIcon;
    icon.bundle_id = *bundle_id;
  }
  return icon;
}

struct StoredIcon {
  fs::path path;
  std::string source;
};

// Writes the new superlink's icon file; none when no source gave one.
std::optional<StoredIcon> store_new_icon(const SuperlinkContext& c, const NewIcon& icon, const fs::path& icons_dir,
                                         std::int64_t id) {
  const fs::path png = superlink_icon_path(icons_dir, id, "png");
  switch (icon.from) {
    case NewIcon::From::UserPicture:
      if (copy_superlink_icon_file(icon.user_picture, png)) return StoredIcon{png, "user"};
      break;
    case NewIcon::From::Favicon:
      if (icon.favicon && write_superlink_favicon(*icon.favicon, png)) return StoredIcon{png, "web"};
      break;
    case NewIcon::From::AppIcon: {
      const fs::path webp = superlink_icon_path(icons_dir, id, "webp");
      if (copy_superlink_app_icon(c, icon.bundle_id, webp)) return StoredIcon{webp, "app"};
      break;
    }
    case NewIcon::From::Nothing: break;
  }
  return std::nullopt;
}

// The extension of an icon path's file name when it is a plain one (ASCII
// letters and digits), lower-cased as written; none otherwise.
std::optional<std::string> plain_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  if (ext.size() < 2) return std::nullopt;
  ext.erase(0, 1);
  for (char ch : ext) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return ext;
}

json update_failure(const std::string& message) { return json{{"message", message}, {"success", false}}; }

}  // namespace

std::string superlink_description_text(const json& form, std::size_t params) {
  const std::string suffix =
      params == 0 ? "" : " with " + std::to_string(params) + (params == 1 ? " parameter" : " parameters");
  if (auto app = inner_text_of(form, "qlDefaultApp", "name"); app && !is_blank(*app)) {
    return "Quickly access " + *app + " from Vantrel" + suffix;
  }
  if (auto url = form_text(form, "qlUrl");
      url && url->size() > 6 && (url->starts_with("http://") || url->starts_with("https://"))) {
    if (auto parsed = clipboard::parse_url(*url); parsed && parsed->host()) {
      std::string host = *parsed->host();
      if (host.starts_with("www.")) host.erase(0, 4);
      if (!host.empty()) return "Quickly access " + host + " from Vantrel" + suffix;
    }
  }
  return "Quickly access this link from Vantrel" + suffix;
}

json create_superlink_from_form(const json& form, const SuperlinkContext& c) {
  const std::int64_t now = c.now_ms();
  const auto name = form_text(form, "qlName");
  if (!name || is_blank(*name)) return runtime::error_reply("Superlinks must have a name");
  std::optional<std::string> templ = form_text(form, "qlUrl");
  if (templ && is_blank(*templ)) templ.reset();
  const auto match = form_text(form, "qlMatchUptoUrl");
  if (!templ && !match) return runtime::error_reply("Superlinks must have a link or match pattern");
  ParsedSuperlinkTemplate parsed;
  if (templ) {
    parsed = parse_superlink_template(*templ);
    if (!parsed.valid) return runtime::error_reply(parsed.error.value_or("Failed to create Superlink"));
  } else if (!is_web_link(*match)) {
    return runtime::error_reply("Matchlinks must be a URL");
  }

  const auto default_app = inner_text_of(form, "qlDefaultApp", "name");
  const auto default_app_bundle = form_text(form, "qlDefaultAppBundle");
  const auto auto_trigger = form_text(form, "qlAt");
  const auto fallback = form_text(form, "qlFallback");
  const auto alias = form_text(form, "qlAlias");
  const auto browser_profile = form_text(form, "qlBrowserProfile");
  const auto form_icon_source = form_text(form, "qlIconSource");
  const std::int64_t use_vantrel = integer_of(form, "qlUseVantrel").value_or(0);
  const auto given_abbrev = form_text(form, "qlAbbrev");
  const std::string abbrev = given_abbrev ? items::lower_cased(*given_abbrev) : derived_abbreviation(*name);
  const auto given_description = form_text(form, "qlDesc");
  const std::string description = given_description && !is_blank(*given_description)
                                      ? *given_description
                                      : superlink_description_text(form, parsed.params.size());
  const std::string preformatted = templ ? parsed.normalized_url : "";

  const NewIcon icon =
      plan_new_icon(c, form_text(form, "qlIcon"), templ ? *templ : match.value_or(""), default_app_bundle);
  auto icons_dir = superlink_icons_dir(c);
  if (!icons_dir) return runtime::error_reply("Failed to locate Superlink icons dir: " + icons_dir.error());

  auto shared = runtime::required(c.main_db, "main_db").get();
  if (!shared) return runtime::error_reply("Failed to create Superlink: " + std::string(mdb::kDatabaseNotInitialized));
  std::optional<mdb::SharedConnection::Guard> held(shared->lock());
  mdb::Connection& db = **held;
  const auto creation_failed = [](const mdb::DbError& error) {
    return runtime::error_reply("Failed to create Superlink: " + error.message);
  };
  Transaction transaction(db);
  if (auto begun = transaction.begin(); !begun) return creation_failed(begun.error());
  auto inserted = run_statement(
      db,
      "INSERT INTO Superlinks (name, description, default_app, default_app_bundle, url, preformatted_url, usage, "
      "auto_trigger, match_upto_url, alias, abbrev, kind, browser_profile, icon, icon_source, uat, fallback_uri, "
      "use_vantrel) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 2, ?7, ?8, ?9, ?10, 'Superlink', ?11, NULL, ?12, ?13, ?14, ?15)",
      [&](mdb::Statement& s) -> mdb::DbResult<void> {
        for (auto bound : {s.bind_text(1, *name), s.bind_text(2, description), s.bind_optional_text(3, default_app),
                           s.bind_optional_text(4, default_app_bundle), s.bind_optional_text(5, templ),
                           s.bind_text(6, preformatted), s.bind_optional_text(7, auto_trigger),
                           s.bind_optional_text(8, match), s.bind_optional_text(9, alias), s.bind_text(10, abbrev),
                           s.bind_optional_text(11, browser_profile), s.bind_optional_text(12, form_icon_source),
                           s.bind_int(13, now), s.bind_optional_text(14, fallback), s.bind_int(15, use_vantrel)}) {
          if (!bound) return bound;
        }
        return sorvane::ok();
      });
  if (!inserted) {
    std::cout << "CREATE_SUPERLINK_ERR: " << inserted.error().message << std::endl;
    return creation_failed(inserted.error());
  }
  const std::int64_t id = db.last_insert_rowid();

  WrittenFile icon_file;
  const std::optional<StoredIcon> stored = store_new_icon(c, icon, *icons_dir, id);
  if (stored) {
    icon_file.set(stored->path);
    auto attached =
        run_statement(db, "UPDATE Superlinks SET icon = ?1, icon_source = ?2, uat = ?3 WHERE id = ?4",
                      [&](mdb::Statement& s) -> mdb::DbResult<void> {
                        for (auto bound : {s.bind_text(1, stored->path.string()), s.bind_text(2, stored->source),
                                           s.bind_int(3, c.now_ms()), s.bind_int(4, id)}) {
                          if (!bound) return bound;
                        }
                        return sorvane::ok();
                      });
    if (!attached) {
      std::cout << "ATTACH_SUPERLINK_ICON_ERR: " << attached.error().message << std::endl;
      return runtime::error_reply("Failed to add icon to Superlink");
    }
  }

  std::vector<std::int64_t> param_ids;
  for (const auto& block : parsed.params) {
    auto added = run_statement(
        db,
        "INSERT INTO SuperlinkParams (name, position, true_position, default_value, "
        "special_param_type, required, superlink_id) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6)",
        [&](mdb::Statement& s) -> mdb::DbResult<void> {
          for (auto bound :
               {s.bind_text(1, block.name), s.bind_int(2, block.position), s.bind_int(3, block.true_position),
                s.bind_optional_text(4, block.default_value), s.bind_int(5, block.required), s.bind_int(6, id)}) {
            if (!bound) return bound;
          }
          return sorvane::ok();
        });
    if (!added) {
      std::cout << "CREATE_SUPERLINK_PARAM_ERR (block=" << debug_text(block) << "): " << added.error().message
                << std::endl;
      return creation_failed(added.error());
    }
    param_ids.push_back(db.last_insert_rowid());
  }
  if (auto committed = transaction.commit(); !committed) return creation_failed(committed.error());
  icon_file.keep();

  const std::string item_id = "superlink-" + std::to_string(id);
  const std::string icon_text = stored ? stored->path.string() : "";
  const json record{{"id", id},
                    {"name", *name},
                    {"name_raw", items::lower_cased(*name)},
                    {"type", description},
                    {"url", text_or_null(templ)},
                    {"preformatted_url", preformatted},
                    {"fallback_uri", text_or_null(fallback)},
                    {"match_upto_url", text_or_null(match)},
                    {"abbrev", abbrev},
                    {"auto_trigger", text_or_null(auto_trigger)},
                    {"kind", "Superlink"},
                    {"icon", icon_text},
                    {"icon_source", stored ? json(stored->source) : text_or_null(form_icon_source)},
                    {"usage", 2},
                    {"use_vantrel", use_vantrel},
                    {"default_app", text_or_null(default_app)},
                    {"default_app_bundle", text_or_null(default_app_bundle)},
                    {"uat", now},
                    {"superlink_params", params_json(parsed.params, param_ids, id)}};
  std::cout << "Inserting Superlink -> " << item_id << std::endl;
  if (c.cells) {
    if (auto written = items::superlink_to_doc(record, *c.cells); !written) {
      std::cout << "ADD_SUPERLINK_INDEX_ERR: " << written.error() << std::endl;
    }
  }
  held.reset();

  NewMemberItem member{.id = item_id, .name = *name, .kind = "Superlink"};
  member.type = description;
  member.description = description;
  if (stored) member.icon = icon_text;
  if (templ) member.url = *templ;
  member.abbrev = abbrev;
  auto_add_item_to_flagged_realms(member, *c.realms);
  return json{{"success", true}};
}

json update_superlink_from_form(const json& form, const SuperlinkContext& c) {
  const std::int64_t now = c.now_ms();
  const auto db_id = form_text(form, "dbId");
  const auto item_id_sent = form_text(form, "currentEditQuicklinkId");
  if (!db_id || !item_id_sent) return update_failure("Missing Superlink ID");
  const auto id = decimal_id(*db_id);
  // The icon's file name is built from the id: only the row's own decimal id
  // may name it.
  const auto dash = item_id_sent->rfind('-');
  const std::string file_id = dash == std::string::npos ? *item_id_sent : item_id_sent->substr(dash + 1);
  if (!id || file_id != std::to_string(*id)) return update_failure("Missing Superlink ID");

  const auto name = form_text(form, "qlName");
  if (!name || is_blank(*name)) return update_failure("Superlinks must have a name");
  const std::string templ = items::trim_whitespace(form_text(form, "qlUrl").value_or(""));
  const std::string match = items::trim_whitespace(form_text(form, "qlMatchUptoUrl").value_or(""));
  if (templ.empty() && match.empty()) return update_failure("Must provide either a URL or a Match URL");
  const auto auto_trigger = form_text(form, "qlAt");
  if (auto_trigger && !auto_trigger->empty() && !std::all_of(auto_trigger->begin(), auto_trigger->end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
      })) {
    return update_failure("Auto-trigger can only contain letters");
  }
  ParsedSuperlinkTemplate parsed;
  if (!templ.empty()) {
    parsed = parse_superlink_template(templ);
    if (!parsed.valid) return update_failure(parsed.error.value_or("Could not update Superlink"));
  }

  const auto fallback = form_text(form, "qlFallback");
  const std::optional<std::string> match_column =
      templ.empty() ? std::optional(match) : form_text(form, "qlMatchUptoUrl");
  const auto default_app = inner_text_of(form, "qlDefaultApp", "name");
  const auto default_app_bundle = inner_text_of(form, "qlDefaultApp", "bundleID");
  const std::int64_t use_vantrel = templ.empty() ? 0 : integer_of(form, "qlUseVantrel").value_or(0);
  const std::string abbrev = derived_abbreviation(*name);
  const auto given_description = form_text(form, "qlDesc");
  const std::string description = given_description && !is_blank(*given_description) ? *given_description
                                  : templ.empty()                                    ? "Matchlink \u2192 " + match
                                                  : superlink_description_text(form, parsed.params.size());
  const std::int64_t usage = integer_of(form, "usage").value_or(2);
  const std::string pref = templ.empty() ? match : parsed.normalized_url;
  const std::string item_id = "superlink-" + std::to_string(*id);

  // The icon: a web link shows the site's favicon, any other the
  // application's icon; files change only when the user changed the icon.
  const std::string link = templ.empty() ? match : templ;
  const bool web = is_web_link(link);
  const bool icon_dirty = form_flag(form, "icon_dirty");
  const auto ql_icon = form_text(form, "qlIcon");
  const bool user_picture = ql_icon && !ql_icon->empty();
  std::optional<std::string> favicon;
  if (icon_dirty && web && !user_picture) {
    if (auto origin = favicon_origin_of_link(link)) favicon = fetch_superlink_favicon(c, *origin);
  }

  auto shared = runtime::required(c.main_db, "main_db").get();
  if (!shared) return update_failure("Superlink update failed: " + std::string(mdb::kDatabaseNotInitialized));
  std::optional<mdb::SharedConnection::Guard> held(shared->lock());
  mdb::Connection& db = **held;
  std::optional<std::string> stored_url, stored_icon;
  {
    auto statement = db.prepare("SELECT url, icon FROM Superlinks WHERE id = ?");
    if (!statement) return update_failure("Superlink update failed: " + statement.error().message);
    (void)statement->bind_int(1, *id);
    auto found = statement->step();
    if (!found) return update_failure("Superlink update failed: " + found.error().message);
    if (!*found) return update_failure("Could not update Superlink");
    const auto row = statement->row();
    if (row.column_type(0) == SQLITE_TEXT) stored_url = row.column_text(0);
    if (row.column_type(1) == SQLITE_TEXT) stored_icon = row.column_text(1);
  }

  auto icons_dir = superlink_icons_dir(c);
  if (!icons_dir) return runtime::error_reply("Failed to locate Superlink icons " + icons_dir.error());
  const std::string extension = (user_picture ? plain_extension(*ql_icon) : std::nullopt)
                                    .value_or(stored_icon ? plain_extension(*stored_icon).value_or("png") : "png");
  fs::path icon_path = superlink_icon_path(*icons_dir, *id, extension);
  const std::string icon_source = web ? "web" : "app";
  if (icon_dirty) {
    if (user_picture) {
      (void)copy_superlink_icon_file(*ql_icon, icon_path);
    } else if (web) {
      if (favicon) (void)write_superlink_favicon(*favicon, icon_path);
    } else if (auto bundle = inner_text_of(form, "qlDefaultApp", "bundleID")) {
      const fs::path webp = superlink_icon_path(*icons_dir, *id, "webp");
      if (copy_superlink_app_icon(c, *bundle, webp)) icon_path = webp;
    }
  }

  const auto update_failed = [](const mdb::DbError& error) {
    std::cout << "UPDATE_SUPERLINK_ERR: " << error.message << std::endl;
    return update_failure("Superlink update failed: " + error.message);
  };
  Transaction transaction(db);
  if (auto begun = transaction.begin(); !begun) return update_failed(begun.error());
  const std::optional<std::string> url_column = templ.empty() ? std::nullopt : std::optional(templ);
  auto updated = run_statement(
      db,
      "UPDATE Superlinks SET use_vantrel = ?1, name = ?2, fallback_uri = ?3, match_upto_url = ?4, description = ?5, "
      "abbrev = ?6, url = ?7, preformatted_url = ?8, auto_trigger = ?9, icon = ?10, icon_source = ?11, "
      "default_app = ?12, default_app_bundle = ?13, uat = ?14 WHERE id = ?15",
      [&](mdb::Statement& s) -> mdb::DbResult<void> {
        for (auto bound :
             {s.bind_int(1, use_vantrel), s.bind_text(2, *name), s.bind_optional_text(3, fallback),
              s.bind_optional_text(4, match_column), s.bind_text(5, description), s.bind_text(6, abbrev),
              s.bind_optional_text(7, url_column), s.bind_text(8, pref), s.bind_optional_text(9, auto_trigger),
              s.bind_text(10, icon_path.string()), s.bind_text(11, icon_source), s.bind_optional_text(12, default_app),
              s.bind_optional_text(13, default_app_bundle), s.bind_int(14, now), s.bind_int(15, *id)}) {
          if (!bound) return bound;
        }
        return sorvane::ok();
      });
  if (!updated) return update_failed(updated.error());
  if (sqlite3_changes(db.raw()) == 0) return update_failure("Could not update Superlink");

  if (templ.empty() || !stored_url || templ != *stored_url) {
    if (auto deleted = run_statement(db, "DELETE FROM SuperlinkParams WHERE superlink_id = ?1",
                                     [&](mdb::Statement& s) { return s.bind_int(1, *id); });
        !deleted) {
      std::cout << "DELETE_OLD_PARAMS_ERR: " << deleted.error().message << std::endl;
    }
    for (const auto& block : parsed.params) {
      auto added = run_statement(
          db,
          "INSERT INTO SuperlinkParams (name, true_position, position, default_value, required, "
          "superlink_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          [&](mdb::Statement& s) -> mdb::DbResult<void> {
            for (auto bound :
                 {s.bind_text(1, block.name), s.bind_int(2, block.true_position), s.bind_int(3, block.position),
                  s.bind_optional_text(4, block.default_value), s.bind_int(5, block.required), s.bind_int(6, *id)}) {
              if (!bound) return bound;
            }
            return sorvane::ok();
          });
      if (!added) {
        std::cout << "INSERT_SUPERLINK_PARAM_ERR (block=" << debug_text(block) << "): " << added.error().message
                  << std::endl;
      }
    }
  }
  if (auto committed = transaction.commit(); !committed) return update_failed(committed.error());

  const json record{{"id", *id},
                    {"currentEditQuicklinkId", *item_id_sent},
                    {"name", *name},
                    {"name_raw", items::lower_cased(*name)},
                    {"type", description},
                    {"url", text_or_null(url_column)},
                    {"preformatted_url", pref},
                    {"fallback_uri", text_or_null(fallback)},
                    {"match_upto_url", text_or_null(match_column)},
                    {"abbrev", abbrev},
                    {"auto_trigger", text_or_null(auto_trigger)},
                    {"kind", "Superlink"},
                    {"icon", icon_path.string()},
                    {"icon_source", icon_source},
                    {"usage", usage},
                    {"use_vantrel", use_vantrel},
                    {"default_app", text_or_null(default_app)},
                    {"default_app_bundle", text_or_null(default_app_bundle)},
                    {"uat", now},
                    {"superlink_params", params_json(parsed.params, {}, *id)}};
  if (c.cells) {
    if (auto written = items::superlink_to_doc(record, *c.cells); !written) {
      std::cout << "UPDATE_SORVANE_ERR_B: " << written.error() << std::endl;
    }
  }
  held.reset();

  realms_with_bulk_flag("Superlink", *c.realms);
  update_item_in_realms(
      item_id,
      {.name = *name, .icon = icon_path.string(), .url = url_column, .description = description, .abbrev = abbrev},
      *c.realms);
  json blocks = json::array();
  for (const auto& block : parsed.params) blocks.push_back(to_json(block));
  return json{{"valid", true},       {"url", templ.empty() ? match : templ},
              {"pref", pref},        {"blocks", std::move(blocks)},
              {"kind", "Superlink"}, {"success", true}};
}

}  // namespace realms
