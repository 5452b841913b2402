// Seeds of the bridge, page-path, deep-link, URL and search-mod targets.
#include "custom_commands/search_mod_reading.h"
#include "fuzz/seeds/seeds.h"
#include "sorvane-common/json.h"

namespace fuzz_seeds {

namespace {

std::string call_text(std::string_view command, const nlohmann::json& args) {
  sorvane::JsonWriter w(sorvane::JsonStyle::Compact);
  w.begin_object();
  w.key("cmd");
  w.value(command);
  w.key("args");
  w.value(args);
  w.end_object();
  return w.take();
}

}  // namespace

void add_app_seeds(std::vector<TargetSeeds>& out) {
  TargetSeeds bridge{"bridge_call", {}};
  bridge.seeds.emplace_back("command.json", call_text("get_realm", {{"text", "caf\xc3\xa9"},
                                                                    {"number", 2.5},
                                                                    {"list", {"a", "b"}},
                                                                    {"count", 7},
                                                                    {"bytes", {0, 255}},
                                                                    {"value", {{"nested", {1, nullptr}}}},
                                                                    {"flag", true},
                                                                    {"offset", -3}}));
  bridge.seeds.emplace_back("listen.json", call_text("plugin:event|listen", {{"event", "tick"}}));
  bridge.seeds.emplace_back("emit.json", call_text("plugin:event|emit", {{"event", "page-said"}, {"payload", "hi"}}));
  bridge.seeds.emplace_back(
      "window.json",
      call_text("plugin:window|set_size", {{"label", "main"}, {"value", {{"width", 800}, {"height", 600}}}}));
  bridge.seeds.emplace_back("path.json",
                            call_text("plugin:path|resolve_directory", {{"directory", 14}, {"path", "x"}}));
  bridge.seeds.emplace_back("no-args.json", R"({"cmd":"plugin:app|version"})");
  out.push_back(std::move(bridge));

  // Request paths, optionally followed by a line feed and a Range header.
  out.push_back({"page_path",
                 {{"index", "/index.html"},
                  {"query", "/settings/index.html?tab=themes#top"},
                  {"range", "clip.png\nbytes=0-99"},
                  {"suffix-range", "%2E/clip%2Epng\nbytes=-50"},
                  {"outside", "/..%2F..%2Fetc%2Fpasswd"}}});

  // Launch arguments, NUL-separated.
  using namespace std::string_literals;
  out.push_back({"deep_link_url",
                 {{"open", "vantrel://open/search?q=caf%C3%A9#top"s},
                  {"args", "--autostart\0vantrel://user:secret@Host:8080/x\0VANTREL:opaque/path"s},
                  {"ipv6", "vantrel://[::1]:1/\0https://example.invalid"s}}});

  // Copied text and page addresses.
  out.push_back({"url",
                 {{"special",
                   "HTTPS://user:pw@B\xc3\xbc"
                   "cher.Example:443/a/./b/../c?q=1#f"},
                  {"ipv4", "http://0x7f.1:8080/%7e"},
                  {"ipv6", "http://[0:0:0:0:0:0:0:1]/"},
                  {"opaque", "mailto:a@b.example?subject=hi"},
                  {"file", "file:///C:/x\\y"},
                  {"link-text", "www.example.de"}}});

  // A mod file in both written forms, and both manifest forms.
  custom_commands::SearchMod mod{"m1", "Caf\xc3\xa9", "^g (.+)$", "open \"https://x/$1\"", false, "Loading\n"};
  TargetSeeds mods{"search_mod_file", {}};
  for (auto style : {sorvane::JsonStyle::Pretty, sorvane::JsonStyle::Compact}) {
    sorvane::JsonWriter w(style);
    custom_commands::write_search_mod(w, mod);
    mods.seeds.emplace_back(style == sorvane::JsonStyle::Pretty ? "mod.json" : "mod-compact.json", w.take());
  }
  mods.seeds.emplace_back("manifest.json", custom_commands::search_mods_manifest_text({{"m1", "m2"}, 1733900000000}));
  mods.seeds.emplace_back("manifest-array.json", R"(["m1","m2"])");
  out.push_back(std::move(mods));
}

}  // namespace fuzz_seeds
