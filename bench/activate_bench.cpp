// The main-thread time of activate per kind of row: the request decoded,
// the decision made, its work handed over and null replied, through the
// dispatcher. Every callee is a recording fake that only counts, so the
// figure is the handler's own. Goal: under 200 µs for every kind.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "builtins/activate.h"
#include "commands/test_request.h"
#include "integrations/integrations.h"
#include "platform/app_opener.h"

namespace {

using nlohmann::json;

// Counts what it is asked to open.
class CountingOpener : public platform::AppOpener {
 public:
  sorvane::Result<void> open_id(const std::string&, const std::vector<std::string>&) override { return count(); }
  sorvane::Result<void> open_named(const std::string&, const std::optional<std::string>&) override { return count(); }
  sorvane::Result<void> open_path(const std::string&) override { return count(); }
  // Separate from the calls counter in Activate, so what goes through the opener does not show in
  // the reported "callees" figure.
  long opened = 0;

 private:
  // Always succeeds, so the time of a failed opening is not measured.
  sorvane::Result<void> count() {
    ++opened;
    return sorvane::ok();
  }
};

struct Row {
  const char* label;
  json item;
};

// The position in this table is the benchmark's argument: 0 is "Application", 16 is "web search
// in-app". The table is built once, on first use and before the timed loop.
const std::vector<Row>& rows() {
  // A braced list becomes a JSON object only when each element is a pair that starts with a
  // string. Hence the double braces around a single member, as in "tool": {"id", "x"} alone would
  // be an array of two strings.
  static const std::vector<Row> table = {
      {"Application",
       {{"kind", "Application"},
        {"name", "Files"},
        {"bundleID", "org.gnome.Nautilus"},
        {"path", "/usr/share/applications/org.gnome.Nautilus.desktop"},
        {"cmdKeyHeld", false},
        {"query", "fil"},
        {"folder_nav", false}}},
      {"File",
       {{"kind", "File"},
        {"name", "notes.txt"},
        {"path", "/home/u/notes.txt"},
        {"cmdKeyHeld", false},
        {"query", "notes"}}},
      {"dir revealed", {{"kind", "dir"}, {"name", "src"}, {"path", "/home/u/src"}, {"cmdKeyHeld", true}}},
      {"File with a tool",
       {{"kind", "File"},
        {"name", "a.txt"},
        {"path", "/home/u/a.txt"},
        {"open_with_filetools", true},
        {"tool", {{"id", "org.gnome.TextEditor"}}}}},
      {"Superlink", {{"kind", "Superlink"}, {"name", "Maps"}, {"url", "https://maps.test/?q={q}"}}},
      {"Contact", {{"kind", "Contact"}, {"name", "Ann"}, {"contactsAction", "call"}}},
      {"Note", {{"kind", "Note"}, {"name", "Todo"}, {"id", "x-coredata://1"}}},
      {"Shortcut", {{"kind", "Shortcut"}, {"name", "Flip"}}},
      {"built-in Command", {{"kind", "Command"}, {"name", "Reset Position"}, {"origin", "vantrel"}}},
      {"user Command",
       {{"kind", "Command"},
        {"name", "Greet"},
        {"origin", "user"},
        {"id", "c1"},
        {"command_param_data", {{"who", "Ann"}, {"n", 2}}}}},
      {"Settings", {{"kind", "Settings"}, {"name", "Sound"}, {"path", "settings://sound"}}},
      {"Bookmark", {{"kind", "Bookmark"}, {"name", "News"}, {"url", "https://news.test/"}}},
      {"Menu Item", {{"kind", "Menu Item"}, {"title", "Copy"}}},
      {"Quittable", {{"kind", "Quittable"}, {"name", "Files"}}},
      {"process", {{"kind", "binary"}, {"name", "yes"}, {"killable", true}, {"pid", 4242}, {"path", "/usr/bin/yes"}}},
      {"web search", {{"name", "Search the Web"}, {"query", "http://a.test/?u=http://b.test"}}},
      {"web search in-app",
       {{"kind", "Superlink"},
        {"name", "Docs"},
        {"is_web_search", true},
        {"use_vantrel", 1},
        {"query", "https://docs.test/"}}},
  };
  return table;
}

void Activate(benchmark::State& state) {
  const Row& row = rows()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(row.label);

  std::atomic<long> calls{0};
  // Takes any arguments and returns nothing, so one lambda fits callbacks of different signatures.
  // Work passed to it is counted and dropped, never run. Relaxed order is enough because only the
  // total matters. It holds a reference to calls, which must outlive every copy.
  auto count = [&calls](auto&&...) { calls.fetch_add(1, std::memory_order_relaxed); };
  application_settings::SettingsCell settings;
  settings.set(application_settings::default_app_settings());
  CountingOpener opener;
  std::ostringstream sink;

  // Holds plain pointers to settings, opener and sink. They are declared earlier and so are
  // destroyed after the context and the registry.
  builtins::ActivateContext c;
  c.settings = &settings;
  c.spawn = count;
  c.start_thread = count;
  c.main_window_exists = [] { return true; };
  c.hide_main_window = count;
  c.place_main_window = count;
  // Assignment runs from right to left: the last member takes count and each other one takes its
  // value from its right-hand neighbour, so members in one chain need compatible types.
  c.open_path_task = c.quit_application_task = c.click_menu_item_task = c.contact_action_task = count;
  c.open_apple_note_task = c.open_settings_pane_task = c.open_superlink = c.open_bookmark = count;
  c.run_builtin_system_command = c.start_usage_task = count;
  c.run_apple_shortcut = count;
  c.open_with_system_opener = c.open_in_app_browser = count;
  c.apply_main_window_action = c.quit_all_applications = count;
  c.start_custom_command = count;
  // The real function, not a fake: where the handler calls it, its time is part of the figure.
  c.json_object_to_string_map = integrations::json_object_to_string_map;
  c.opener = &opener;
  // Needs its own lambda because a Result must come back, which count does not give.
  c.kill_process = [&count](std::int64_t, const platform::ExpectedProcess&) {
    count();
    return sorvane::Result<void>(sorvane::ok());
  };
  c.out = &sink;
  c.err = &sink;

  commands::CommandRegistry registry;
  builtins::bind_activate_command(registry, c);
  // Built once outside the loop, so assembling the JSON is not timed.
  const json payload = {{"act", {{"object", row.item}}}};
  for (auto _ : state) {
    // A fresh answer for each pass keeps replies from adding up across passes. Making it and the
    // request falls inside the timed loop and is included in the result.
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request("activate", payload, answer));
    benchmark::DoNotOptimize(answer->count);
    // Empties the text written so far, so that output does not pile up over many passes.
    sink.str("");
  }
  // kAvgIterations divides the total by the number of passes: 3000 calls in 1000 passes are
  // reported as 3.
  state.counters["callees"] = benchmark::Counter(static_cast<double>(calls.load()), benchmark::Counter::kAvgIterations);
}
// Both ends are included, giving 17 runs, one for each row. The upper end must follow the table:
// too low skips rows, too high makes Activate index past the end, since it does not check the
// range.
BENCHMARK(Activate)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

}  // namespace
