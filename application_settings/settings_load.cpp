#include "application_settings/settings_load.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/program_stop.h"
#include "runtime/app_data_layout.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace application_settings {

namespace {

constexpr std::string_view kWholeFileWords = "settings.json could not be read, so the default settings are in use.";

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// Copies the unusable file's bytes beside it; the path of the copy, or none
// (the line on `log` says why).
std::optional<fs::path> keep_aside(const fs::path& path, const std::string& bytes, std::ostream& log) {
  auto copy = runtime::keep_bad_copy(path, bytes);
  if (!copy) {
    log << "ERR keeping a copy of the unusable settings file -- " << copy.error() << '\n';
    return std::nullopt;
  }
  log << "The unusable settings file was copied to " << sorvane::debug_quoted(copy->native()) << '\n';
  return std::move(*copy);
}

nlohmann::json defaults_as_json(std::ostream& log) {
  auto value = settings_to_json(default_app_settings(log));
  if (!value) platform::stop_program(value.error());
  return std::move(*value);
}

// Adds the members older files lack, each with its default value, leaving
// every member that is present as it is.
void fill_in(nlohmann::json& object, std::ostream& log) {
  DefaultsContext d;
  if (!object.contains("mediaDownloadPath")) {
    auto downloads = platform::paths().resolve(platform::Folder::Home, "Downloads");
    if (downloads) {
      d.download_folder = sorvane::lossy_utf8(downloads->native());
    } else {
      log << "VANTREL_DL_ERR: " << downloads.error() << '\n';
    }
  }
  auto fill = settings_to_json(settings_from_context(d));
  if (!fill) platform::stop_program(fill.error());
  for (const auto& field : kSettingFields) {
    if (field.missing != SettingMissing::Fill) continue;
    const std::string key(field.key);
    if (object.contains(key)) continue;
    // A Downloads folder that cannot be resolved leaves the key absent.
    if (key == "mediaDownloadPath" && !d.download_folder) continue;
    object[key] = (*fill)[key];
  }
}

std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& key : keys) text.append(text.empty() ? "" : ", ").append(key);
  return text;
}

// Gives every required member the file lacks its default; their keys, in
// the record's order.
std::vector<std::string> take_missing_from_defaults(nlohmann::json& object, std::ostream& log) {
  std::vector<std::string> missing;
  for (const auto& field : kSettingFields) {
    if (field.missing == SettingMissing::Required && !object.contains(std::string(field.key))) {
      missing.emplace_back(field.key);
    }
  }
  if (missing.empty()) return missing;
  const nlohmann::json defaults = defaults_as_json(log);
  for (const auto& key : missing) object[key] = defaults[key];
  return missing;
}

// When the record cannot be read from `object`, finds each member that
// cannot be read in place of its default and gives it the default instead,
// so that one member of the wrong type costs that member alone. Their keys,
// each with a line on `log`.
std::vector<std::string> replace_unreadable_members(nlohmann::json& object, std::ostream& log) {
  std::vector<std::string> wrong;
  if (visit_settings_map(object)) return wrong;
  const nlohmann::json defaults = defaults_as_json(log);
  for (const auto& field : kSettingFields) {
    const std::string key(field.key);
    auto member = object.find(key);
    if (member == object.end()) continue;
    nlohmann::json probe = defaults;
    probe[key] = *member;
    auto read = visit_settings_map(probe);
    if (read) continue;
    log << "settings.json: " << key << " cannot be read (" << read.error() << "); its default is used\n";
    wrong.push_back(key);
    if (defaults.contains(key)) {
      *member = defaults[key];
    } else {
      object.erase(member);
    }
  }
  return wrong;
}

}  // namespace

ApplicationSettings load_settings_file(const fs::path& path, std::ostream& log, const runtime::ResetNotify& notify) {
  const std::optional<std::string> bytes = read_bytes(path);
  const bool worth_keeping = bytes && runtime::worth_keeping(*bytes);
  const std::string text = bytes ? *bytes : std::string("{}");
  auto set_aside = [&] { return worth_keeping ? keep_aside(path, *bytes, log) : std::nullopt; };

  nlohmann::json object;
  if (auto parsed = sorvane::parse_value(text); !parsed) {
    log << "ERR loading application settings -- " << parsed.error() << '\n';
    if (worth_keeping) notify(runtime::reset_notice(kWholeFileWords, set_aside()));
    object = defaults_as_json(log);
  } else if (!parsed->is_object() && !parsed->is_null()) {
    // An array, string, number or boolean has no members to fill in or read:
    // treated like text that does not parse.
    log << "ERR loading application settings -- "
        << sorvane::invalid_type_text(sorvane::describe_found(*parsed), "a map") << '\n';
    if (worth_keeping) notify(runtime::reset_notice(kWholeFileWords, set_aside()));
    object = defaults_as_json(log);
  } else {
    object = parsed->is_null() ? nlohmann::json::object() : std::move(*parsed);
  }

  // Members the file holds that are not settings do not count as settings.
  const bool held_settings = std::any_of(std::begin(kSettingFields), std::end(kSettingFields),
                                         [&](const SettingField& f) { return object.contains(std::string(f.key)); });
  fill_in(object, log);
  const std::vector<std::string> missing = take_missing_from_defaults(object, log);
  // A file with no settings at all (the first start's "{}") simply has the
  // defaults; one that lacks a few was made by hand or cut short.
  if (held_settings && !missing.empty()) {
    log << "settings.json lacks " << joined(missing) << "; their defaults are used\n";
  }
  const std::vector<std::string> wrong = replace_unreadable_members(object, log);

  ApplicationSettings settings;
  if (auto read = visit_settings_map(object)) {
    settings = std::move(*read);
    if (held_settings && (!missing.empty() || !wrong.empty())) {
      const auto copy = set_aside();
      if (!wrong.empty()) {
        notify(runtime::reset_notice(
            "Some settings in settings.json could not be read and are back to their defaults: " + joined(wrong) + ".",
            copy));
      }
    }
  } else {
    log << "ERR_2 deser application settings -- " << read.error() << '\n';
    notify(runtime::reset_notice(kWholeFileWords, set_aside()));
    settings = default_app_settings(log);
  }
  return settings;
}

ApplicationSettings load_settings_file(const fs::path& path, std::ostream& log) {
  return load_settings_file(path, log, [](std::string text) { runtime::emit_notification(std::move(text)); });
}

ApplicationSettings load_settings_file(const fs::path& path) { return load_settings_file(path, std::cout); }

}  // namespace application_settings
