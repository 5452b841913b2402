// The front tab of Firefox read from a 20 MB session store (the size of a
// store with a few hundred tabs and their pictures and form data), matched
// against the front window's title. Goals: 5 ms with the store kept from
// the last look-up (the file unchanged), 50 ms when it is read, unpacked and
// parsed afresh. The three steps of the uncached look-up are also timed on
// their own. The uncached figure of a program's first look-up (run with
// --benchmark_min_time=0) also pays for memory the process has never used.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "integrations/browser_state.h"
#include "integrations/firefox_session.h"
#include "platform/stable_file.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string random_base64(std::mt19937& random, std::size_t length) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(length, 'A');
  for (char& c : out) c = kDigits[random() % 64];
  return out;
}

// Tabs with three pages each, a favicon and some page state, until the
// packed file reaches `bytes`.
std::string session_store(std::size_t bytes, int& count) {
  std::mt19937 random(7);
  json tabs = json::array();
  std::size_t size = 0;
  for (int i = 0; size < bytes * 21 / 20; ++i) {
    json entries = json::array();
    for (int e = 0; e < 3; ++e) {
      entries.push_back({{"url", "https://site" + std::to_string(i) + ".example/page/" + std::to_string(e)},
                         {"title", "Page " + std::to_string(i) + "." + std::to_string(e)},
                         {"ID", i * 3 + e},
                         {"structuredCloneState", random_base64(random, 1500)},
                         {"scroll", "0,1200"}});
    }
    tabs.push_back({{"entries", entries},
                    {"index", 3},
                    {"lastAccessed", 1700000000000 + i},
                    {"image", "data:image/png;base64," + random_base64(random, 6000)},
                    {"formdata", {{"id", {{"q", random_base64(random, 200)}}}}}});
    size += 6000 + 3 * 1700 + 400;
    count = i + 1;
  }
  const json session = {{"windows", json::array({{{"tabs", tabs}, {"selected", 1}}})}, {"selectedWindow", 1}};
  const std::string text = session.dump();
  std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))), '\0');
  block.resize(static_cast<std::size_t>(
      LZ4_compress_default(text.data(), block.data(), static_cast<int>(text.size()), static_cast<int>(block.size()))));
  std::string file("mozLz40\0", 8);
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>((text.size() >> shift) & 0xff);
  return file + block;
}

class OneWindow : public platform::WindowTitles {
 public:
  std::optional<platform::TitledWindow> front() override { return window; }
  std::vector<platform::TitledWindow> stacked() override { return {window}; }
  // The title of the last tab: every tab is compared.
  explicit OneWindow(int tabs)
      : window{1, "Navigator", "firefox", "Page " + std::to_string(tabs - 1) + ".2 \u2014 Mozilla Firefox"} {}
  platform::TitledWindow window;
};

struct Home {
  fs::path root;
  std::size_t file_bytes = 0;
  int tabs = 0;
  Home() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    fs::create_directories(root / ".mozilla/firefox/p.default/sessionstore-backups");
    std::ofstream(root / ".mozilla/firefox/profiles.ini") << "[Profile0]\nPath=p.default\nIsRelative=1\nDefault=1\n";
    const std::string file = session_store(20u << 20, tabs);
    file_bytes = file.size();
    std::ofstream(root / ".mozilla/firefox/p.default/sessionstore-backups/recovery.jsonlz4", std::ios::binary) << file;
  }
  ~Home() { fs::remove_all(root); }
};

Home& home() {
  static Home h;
  return h;
}

void look_up(benchmark::State& state, integrations::BrowserState& browsers) {
  auto address = browsers.front_tab("firefox");
  if (!address || *address != "https://site" + std::to_string(home().tabs - 1) + ".example/page/2") {
    state.SkipWithError(address ? address->c_str() : address.error().c_str());
  }
}

void BM_FrontTabCached(benchmark::State& state) {
  OneWindow windows(home().tabs);
  auto browsers = integrations::desktop_browser_state({home().root, windows, [](unsigned long) {}});
  look_up(state, *browsers);
  for (auto _ : state) look_up(state, *browsers);
  state.counters["file_bytes"] = static_cast<double>(home().file_bytes);
}
BENCHMARK(BM_FrontTabCached)->Unit(benchmark::kMillisecond);

void BM_FrontTabUncached(benchmark::State& state) {
  OneWindow windows(home().tabs);
  for (auto _ : state) {
    auto browsers = integrations::desktop_browser_state({home().root, windows, [](unsigned long) {}});
    look_up(state, *browsers);
  }
  state.counters["file_bytes"] = static_cast<double>(home().file_bytes);
}
BENCHMARK(BM_FrontTabUncached)->Unit(benchmark::kMillisecond);

// The uncached look-up's steps one by one: the file read whole, its block
// unpacked, the JSON text read into windows and tabs.
fs::path store_path() { return home().root / ".mozilla/firefox/p.default/sessionstore-backups/recovery.jsonlz4"; }

void BM_StepReadFile(benchmark::State& state) {
  for (auto _ : state) {
    auto file = platform::read_stable_file(store_path(), integrations::kMaxSessionFileBytes);
    if (!file) state.SkipWithError(file.error().c_str());
  }
}
BENCHMARK(BM_StepReadFile)->Unit(benchmark::kMillisecond);

void BM_StepUnpack(benchmark::State& state) {
  auto file = platform::read_stable_file(store_path(), integrations::kMaxSessionFileBytes);
  if (!file) std::abort();
  for (auto _ : state) {
    auto text = integrations::decode_mozlz4(file->bytes);
    if (!text) state.SkipWithError(text.error().c_str());
  }
}
BENCHMARK(BM_StepUnpack)->Unit(benchmark::kMillisecond);

void BM_StepParse(benchmark::State& state) {
  auto file = platform::read_stable_file(store_path(), integrations::kMaxSessionFileBytes);
  if (!file) std::abort();
  auto text = integrations::decode_mozlz4(file->bytes);
  if (!text) std::abort();
  state.counters["text_bytes"] = static_cast<double>(text->size());
  for (auto _ : state) {
    auto session = integrations::parse_session(*text);
    if (!session) state.SkipWithError(session.error().c_str());
  }
}
BENCHMARK(BM_StepParse)->Unit(benchmark::kMillisecond);

}  // namespace
