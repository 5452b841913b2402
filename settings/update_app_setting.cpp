/*
 * Turns one JSON value into a typed field of the settings record and stores it. The name is looked
 * up in the settings table, the field's C++ type picks the converter, and the converter writes
 * into a copy of the record. That copy replaces the stored record once conversion and the key's
 * effects have both succeeded, while the write lock is held. Follow-ups and the renderer event run
 * after the lock is released and work from the before and after copies.
 */
#include "settings/update_app_setting.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/error_reply.h"
#include "runtime/renderer_action.h"
#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "sorvane-common/json.h"

namespace settings {

using commands::CommandRequest;
namespace {

using application_settings::ApplicationSettings;
using application_settings::SettingChange;
using nlohmann::json;
using sorvane::Result;

// --- conversions: each refuses with the kind's own text ---

// An integer is a JSON number written without fraction or exponent; the
// parser keeps those as signed or unsigned integers.
// A value built in code may hold a non-negative integer as signed.
bool is_negative_integer(const json& v) {
  // The unsigned test comes first so that the signed read is made just for values held as signed;
  // 18446744073709551615 would not fit an int64.
  return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
}

// Shared range check for the unsigned kinds. The caller may narrow the result without loss because
// anything above `max` is refused: with max 255, 255 passes and 256 gives the refusal. A float
// such as 1e3 is refused even though it is a whole number.
Result<std::uint64_t> unsigned_integer(const json& v, std::uint64_t max, const char* refusal) {
  if (!v.is_number_integer() || is_negative_integer(v)) return sorvane::err(refusal);
  const auto n = v.get<std::uint64_t>();
  if (n > max) return sorvane::err(refusal);
  return n;
}

// No coercion: 1 or "true" is refused, and a refusal leaves the field as it was.
Result<void> convert(bool& field, const json& v) {
  if (!v.is_boolean()) return sorvane::err("Expected boolean");
  field = v.get<bool>();
  return sorvane::ok();
}

Result<void> convert_text(std::string& field, const json& v) {
  if (!v.is_string()) return sorvane::err("Expected string");
  field = v.get<std::string>();
  return sorvane::ok();
}

// The history length is a 32-bit count: a larger value is kept as the
// largest count, never as its low bits (4294967297 would otherwise prune the
// history to one entry).
Result<void> convert_history_length(std::uint32_t& field, const json& v) {
  // Tested before the integer check so that -1 gets its own text; 10.5 and "5" are not negative
  // integers and fall through to "Expected integer".
  if (is_negative_integer(v)) return sorvane::err("Value must be 0 or positive");
  if (!v.is_number_integer()) return sorvane::err("Expected integer");
  const auto n = v.get<std::uint64_t>();
  // Values past the int64 maximum are refused, not capped: 9223372036854775808 is an error, while
  // 4294967296 goes on to the cap below.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return sorvane::err("Expected integer");
  // The minimum is taken in 64 bits, before the cast. Casting first would turn 4294967296 into 0.
  field = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  return sorvane::ok();
}

Result<void> convert_string_list(std::vector<std::string>& field, const json& v) {
  if (!v.is_array()) return sorvane::err("Expected array");
  // Items are collected aside and moved in at the end, so a bad item halfway through leaves the
  // field whole.
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return sorvane::err("Expected array of strings");
    list.push_back(item.get<std::string>());
  }
  field = std::move(list);
  return sorvane::ok();
}

// Records read by the same rules as settings.json; `prefix` leads the
// reader's error text.
template <class T>
Result<void> convert_record(T& field, const json& v, std::string_view prefix) {
  auto read = sorvane::read_json_value<T>(v);
  if (!read) return sorvane::err(std::string(prefix) + read.error());
  field = std::move(read).value();
  return sorvane::ok();
}

Result<void> convert_size(application_settings::WindowSize& field, const json& v) {
  if (!v.is_object()) return sorvane::err("Expected object with width and height as f64");
  auto width = v.find("width");
  auto height = v.find("height");
  // The end checks must stay ahead of the type checks, which dereference the iterators. Other keys
  // in the object are ignored, and whole numbers are accepted, so 800 becomes 800.0.
  if (width == v.end() || height == v.end() || !width->is_number() || !height->is_number()) {
    return sorvane::err("Expected object with width and height as f64");
  }
  field = {width->get<double>(), height->get<double>()};
  return sorvane::ok();
}

// Stores the converted value into the field of the row's kind.
template <class T>
Result<void> convert_field(SettingChange kind, std::string_view key, T& field, const json& v) {
  using std::is_same_v;
  if constexpr (is_same_v<T, bool>) {
    return convert(field, v);
  } else if constexpr (is_same_v<T, std::string>) {
    return convert_text(field, v);
  } else if constexpr (is_same_v<T, std::uint64_t>) {
    auto n = unsigned_integer(v, std::numeric_limits<std::uint64_t>::max(), "Expected u64");
    if (!n) return n.take_err();
    field = *n;
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::uint32_t>) {
    // The type alone cannot tell the history length from other 32-bit settings, so the row's kind
    // decides at run time: 4294967296 is capped for the history length and refused for the rest.
    if (kind == SettingChange::CbHistoryLength) return convert_history_length(field, v);
    auto n = unsigned_integer(v, std::numeric_limits<std::uint32_t>::max(), "Expected u32");
    if (!n) return n.take_err();
    field = static_cast<std::uint32_t>(*n);
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::uint8_t>) {
    auto n = unsigned_integer(v, 255, "Expected u8");
    if (!n) return n.take_err();
    field = static_cast<std::uint8_t>(*n);
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::optional<std::uint64_t>>) {
    // Null is a real value for this type and clears the field; it has to be handled before the
    // integer check, which would refuse it.
    if (v.is_null()) {
      field.reset();
      return sorvane::ok();
    }
    SORVANE_ASSIGN_OR_RETURN(auto n,
                             unsigned_integer(v, std::numeric_limits<std::uint64_t>::max(), "Expected u64 or null"));
    field = n;
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::vector<std::string>>) {
    // Two rules share this type: plain string lists get the array texts, other rows go through the
    // record reader and carry its error text.
    if (kind == SettingChange::StringList) return convert_string_list(field, v);
    return convert_record(field, v, "Expected string array: ");
  } else if constexpr (is_same_v<T, std::vector<application_settings::VantrelMode>>) {
    return convert_record(field, v, "Invalid modeSelectOrder: ");
  } else if constexpr (is_same_v<T, application_settings::AISettings>) {
    return convert_record(field, v, "Invalid ai settings: ");
  } else if constexpr (is_same_v<T, application_settings::ApplicationPosition>) {
    return convert_record(field, v, "Invalid position: ");
  } else if constexpr (is_same_v<T, application_settings::CustomTheme>) {
    return convert_record(field, v, "Invalid " + std::string(key) + ": ");
  } else if constexpr (is_same_v<T, application_settings::WindowSize>) {
    return convert_size(field, v);
  } else if constexpr (is_same_v<T, std::optional<std::string>>) {
    // defaultRealm: a string is the realm id, anything else clears it.
    if (v.is_string()) {
      field = v.get<std::string>();
    } else {
      field.reset();
    }
    return sorvane::ok();
  } else {
    // The condition depends on T, so the assertion fires just when a field type without a branch
    // above is instantiated.
    static_assert(sizeof(T) == 0, "a settings field type without a conversion");
  }
}

// Converts into the field named `name`; "Unknown setting: " for a name
// outside the changeable keys.
Result<void> convert_named(ApplicationSettings& s, std::string_view name, const json& v) {
  const auto* row = application_settings::find_setting_field(name);
  if (!row || row->change == SettingChange::NotChangeable) {
    return sorvane::err("Unknown setting: " + std::string(name));
  }
// Each table row expands to one comparison of `name` with the key's text, passing the member of
// the same name. A new row therefore needs no edit here unless its type has no branch in
// convert_field.
#define VANTREL_SETTINGS_CONVERT(key, type, def, missing, change)                  \
  if constexpr (SettingChange::change != SettingChange::NotChangeable) {           \
    if (name == #key) return convert_field(SettingChange::change, #key, s.key, v); \
  }
  VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_CONVERT)
#undef VANTREL_SETTINGS_CONVERT
  return sorvane::err("Unknown setting: " + std::string(name));
}

}  // namespace

json update_app_setting_impl(std::string_view name, const json& new_value, const SettingUpdate& update) {
  ApplicationSettings before, after;
  {
    // The guard lives to the end of this block, so the early returns below also release the lock.
    auto guard = update.cell.write(update.settings_wait);
    if (!guard) return runtime::error_reply("Settings are loading...");
    ApplicationSettings& stored = **guard;
    // Work goes on in a full copy, so a refused value or effect can return without anything to
    // undo.
    after = stored;
    if (auto c = convert_named(after, name, new_value); !c) return runtime::error_reply(c.error());
    // Effects see the old and the new record before the store, still under the lock. Moving this
    // below the exchange would leave a refused change in the record.
    if (auto e = update.changes.run_effects(name, stored, after); !e) return runtime::error_reply(e.error());
    // Assigns a copy of `after` and hands back the old record; `after` stays intact for the
    // follow-ups.
    before = std::exchange(stored, after);
  }

  // Runs with the lock released, so the stored record may already have moved on; the two local
  // copies describe this change alone.
  update.changes.run_follow_ups(name, before, after);

  if (auto* app = update.app) {
    // The event repeats the value as it was sent, not as stored: a history length of 4294967297 is
    // stored as 4294967295 but reported as 4294967297.
    json data = {{"new_value", new_value}, {"setting_name", std::string(name)}};
    // The change is already stored, so a failed send is logged and the reply is still success.
    if (auto sent = runtime::serialize_renderer_action(*app, "update-app-setting", std::move(data)); !sent) {
      std::cerr << "[settings] Failed to send update-app-setting: " << sent.error() << "\n";
    }
  }
  return json{{"success", true}};
}

void update_app_setting(CommandRequest request, const commands::args::UpdateAppSetting& args,
                        const SettingUpdate& update) {
  commands::respond_json(std::move(request), update_app_setting_impl(args.setting_name, args.new_value, update));
}

}  // namespace settings
