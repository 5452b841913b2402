/*
 * Turns the command line into either one feature's state or a JSON report, asking the system only
 * through the Probes it is given. A first pass over the arguments gathers the omitted features, a
 * second looks for a feature to act on, and the report is printed when the second finds none with
 * a numeric value. Both outputs take their booleans from state_of, so they share one mapping.
 */
#include "companions/accessprobe/accessprobe.h"

#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

namespace accessprobe {
namespace {

// An optional sign followed by decimal digits, nothing else.
std::optional<int> read_integer(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so one plus is dropped here: "+8" reads as 8.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses numbers too large for int and trailing text: "9x" stops at the x, short of the end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The reported state of a feature; features without a state read false.
bool state_of(int feature, const Probes& probes) {
  switch (feature) {
    case 1:
    case 3:
    case 10: return probes.synthetic_input();
    case 4: return probes.home_readable();
    case 5: return probes.reminders_store();
    case 7: return probes.camera();
    case 9: return probes.display();
    default: return false;
  }
}

struct Member {
  int feature;
  const char* key;
};

// The ordered JSON object keeps this order in the output.
constexpr Member kReport[] = {
    {1, "accessibility"}, {3, "input_monitoring"}, {4, "full_disk_access"},
    {5, "reminders"},     {6, "contacts"},         {7, "camera"},
    {8, "notes"},         {9, "screen_recording"}, {10, "system_events"},
};

void print_report(const std::set<int>& omitted, const Probes& probes, std::ostream& out) {
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  for (const Member& m : kReport) {
    // Testing the omission first keeps an omitted feature's probe from running.
    if (!omitted.contains(m.feature)) report[m.key] = state_of(m.feature, probes);
  }
  try {
    out << report.dump(2) << '\n';
  } catch (const nlohmann::json::exception&) {
    out << "Error generating JSON output.\n";
  }
}

void act_on(int feature, const Probes& probes, std::ostream& out) {
  // 1-4 would show a settings pane; this system has none to show.
  if (feature <= 4) return;
  out << (state_of(feature, probes) ? "true" : "false") << '\n';
}

}  // namespace

int run(std::span<const std::string> args, const Probes& probes, std::ostream& out) {
  std::set<int> omitted;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--omit") continue;
    if (auto n = read_integer(args[i + 1])) omitted.insert(*n);
    // Steps over the value even when it was not a number.
    ++i;
  }
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--feature") continue;
    auto n = read_integer(args[i + 1]);
    if (!n) break;
    if (*n < 1 || *n > 10) {
      out << "Invalid feature. Pass 1\u201310.\n";
    } else {
      act_on(*n, probes, out);
    }
    return 0;
  }
  print_report(omitted, probes, out);
  return 0;
}

}  // namespace accessprobe
