/*
 * Turns the JSON text of mods and manifests into records and back, without touching the disk.
 * Reading goes in two steps: the text is parsed into a value whose outer form is checked, then the
 * read_json overloads fill the record field by field. A failure at either step ends as none, with
 * the reason dropped.
 */
#include "custom_commands/search_mod_reading.h"

namespace custom_commands {

// Read by the JSON module's typed reading (found by argument lookup).
sorvane::Result<void> read_json(sorvane::JsonReader& r, SearchMod& out) {
  return sorvane::read_record(
      r, "SearchMod",
      {sorvane::required_field("id", out.id), sorvane::required_field("name", out.name),
       sorvane::required_field("pattern", out.pattern), sorvane::required_field("command", out.command),
       sorvane::required_field("enabled", out.enabled),
       sorvane::required_field("loading_message", out.loading_message)});
}

// Both keys are required, so an object with an order but no uat is not read as a manifest.
sorvane::Result<void> read_json(sorvane::JsonReader& r, SearchModManifest& out) {
  return sorvane::read_record(r, "Manifest",
                              {sorvane::required_field("order", out.order), sorvane::required_field("uat", out.uat)});
}

std::optional<SearchMod> read_search_mod_text(std::string_view text) {
  auto value = sorvane::parse_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto mod = sorvane::read_json_value<SearchMod>(*value);
  if (!mod) return std::nullopt;
  return std::move(*mod);
}

std::optional<ManifestReading> read_search_mods_manifest_text(std::string_view text) {
  auto value = sorvane::parse_value(text);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    // One element that is not a string makes the whole array unreadable; no partial order is
    // returned.
    auto order = sorvane::read_json_value<std::vector<std::string>>(*value);
    if (!order) return std::nullopt;
    // The older form has no stamp, so 0 stands in until the caller has rewritten the file.
    return ManifestReading{{std::move(*order), 0}, true};
  }
  if (!value->is_object()) return std::nullopt;
  auto manifest = sorvane::read_json_value<SearchModManifest>(*value);
  if (!manifest) return std::nullopt;
  return ManifestReading{std::move(*manifest), false};
}

// The order of these calls is the order of the keys in the file and in the replies, and the tests
// compare it literally.
void write_search_mod(sorvane::JsonWriter& w, const SearchMod& mod) {
  w.begin_object();
  w.key("id");
  w.value(mod.id);
  w.key("name");
  w.value(mod.name);
  w.key("pattern");
  w.value(mod.pattern);
  w.key("command");
  w.value(mod.command);
  w.key("enabled");
  w.value(mod.enabled);
  w.key("loading_message");
  w.value(mod.loading_message);
  w.end_object();
}

std::string search_mods_manifest_text(const SearchModManifest& manifest) {
  sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
  w.begin_object();
  w.key("order");
  w.value(manifest.order);
  w.key("uat");
  w.value(manifest.uat);
  w.end_object();
  return w.take();
}

}  // namespace custom_commands
