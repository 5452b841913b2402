/*
 * Confirms a copy made by a separate peer process by polling the entry count through the launcher
 * page until it is exactly one above the caller's figure.
 */
#include "tests/e2e/journey_clipboard.h"

#include "platform/pasteboard_peer_support.h"

namespace vantrel::e2e::journey {

namespace {

// One entry is enough, as only the count is read; a rejected call answers without one, which
// history_count turns into nullopt.
constexpr const char* kHistoryCount = R"js(
call("load_clipboard_history", { limit: 1, offset: 0 })
  .then((reply) => done({ count: reply.count }), (e) => done({ error: String(e) }));
)js";

}  // namespace

std::optional<int> history_count(Journey& journey) {
  if (!journey.switch_to("main")) return std::nullopt;
  auto reply = journey.run(kHistoryCount);
  if (!reply || !(*reply)["count"].is_number_integer()) return std::nullopt;
  return (*reply)["count"].get<int>();
}

sorvane::Result<void> copy_in_other_client(Journey& journey, const std::vector<std::string>& peer_args, int before) {
  if (peer_args.size() != 2) return sorvane::err("the peer takes a mode and one argument");
  platform::Peer peer(PASTEBOARD_PEER, {peer_args[0].c_str(), peer_args[1].c_str()});
  if (!peer.started()) return sorvane::err("the pasteboard peer did not start");
  if (auto line = peer.next_line(); line != "written") {
    return sorvane::err("the peer did not copy: " + line.value_or("(no answer)"));
  }
  std::optional<int> count;
  // Equality, not a minimum: with before = 3 only 4 passes, and 5 keeps it waiting.
  const bool recorded = wait_until([&] {
    count = history_count(journey);
    return count && *count == before + 1;
  });
  // X clipboard data is served by its owner, so the peer is released only after the wait, whether
  // or not that succeeded.
  peer.close_input();
  const bool ended = peer.ended_well();
  if (!recorded) {
    return sorvane::err("the history holds " + (count ? std::to_string(*count) : std::string("no count")) +
                        " entries, not " + std::to_string(before + 1));
  }
  if (!ended) return sorvane::err("the pasteboard peer failed");
  return sorvane::ok();
}

}  // namespace vantrel::e2e::journey
