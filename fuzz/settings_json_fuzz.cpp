// settings.json: the record read from text (object or positional form) and
// from the DOM value by key and by position; a record that reads writes out
// to text that reads back to the same record. The start-up load's fall-backs
// (defaults from the system's probes, a copy kept aside) are left out: they
// start a program and write beside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The record header alone: the subsystem header reaches the runtime library,
// which clang cannot build with this standard library.
#include "application_settings/settings_record.h"
#include "sorvane-common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_text = sorvane::read_json_text<application_settings::ApplicationSettings>(text);
  auto value = sorvane::parse_value(text);
  if (value) {
    if (value->is_object()) (void)application_settings::visit_settings_map(*value);
    if (value->is_array()) (void)application_settings::visit_settings_seq(*value);
  }
  if (!from_text) return 0;
  for (auto written : {application_settings::write_settings_json(*from_text),
                       application_settings::write_settings_compact(*from_text)}) {
    if (!written) continue;  // a text of the record that is not UTF-8
    auto again = sorvane::read_json_text<application_settings::ApplicationSettings>(*written);
    if (!again || !(*again == *from_text)) std::abort();
  }
  return 0;
}
