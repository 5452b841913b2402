// A search mod's file and the manifest: any bytes read as a mod, a manifest
// or nothing, never a crash; a mod that reads is written back in both forms
// (the file's and the list reply's), which read to the same mod; a manifest
// that reads is written in the object form, which reads to the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "custom_commands/search_mod_reading.h"

namespace cc = custom_commands;

namespace {

bool same(const cc::SearchMod& a, const cc::SearchMod& b) {
  return a.id == b.id && a.name == b.name && a.pattern == b.pattern && a.command == b.command &&
         a.enabled == b.enabled && a.loading_message == b.loading_message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto mod = cc::read_search_mod_text(text)) {
    for (auto style : {sorvane::JsonStyle::Pretty, sorvane::JsonStyle::Compact}) {
      sorvane::JsonWriter w(style);
      cc::write_search_mod(w, *mod);
      auto again = cc::read_search_mod_text(w.take());
      if (!again || !same(*again, *mod)) std::abort();
    }
  }

  if (auto reading = cc::read_search_mods_manifest_text(text)) {
    if (reading->bare_array && reading->manifest.uat != 0) std::abort();
    auto again = cc::read_search_mods_manifest_text(cc::search_mods_manifest_text(reading->manifest));
    if (!again || again->bare_array || again->manifest.order != reading->manifest.order ||
        again->manifest.uat != reading->manifest.uat) {
      std::abort();
    }
  }
  return 0;
}
