// Seeds of the bridge, page-path and deep-link targets.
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
  bridge.seeds.emplace_back("window.json", call_text("plugin:window|set_size",
                                                     {{"label", "main"}, {"value", {{"width", 800}, {"height", 600}}}}));
  bridge.seeds.emplace_back("path.json", call_text("plugin:path|resolve_directory", {{"directory", 14}, {"path", "x"}}));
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
}

}  // namespace fuzz_seeds
