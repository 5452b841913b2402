#pragma once
// The clipboard side of the journeys: copies made in another X client (the
// pasteboard peer), and the size of the program's clipboard history.
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"
#include "tests/e2e/journey.h"

namespace vantrel::e2e::journey {

// How many entries the clipboard history holds, asked of the program from
// the launcher page (window "main"); none while it cannot answer.
std::optional<int> history_count(Journey& journey);

// Another X client offers what `peer_args` name ({"write", <text>} or
// {"write-png", <file>}) on the clipboard until the history holds
// `before` + 1 entries, then lets it go. The journey's environment should
// give the peer a PASTEBOARD_PEER_LIMIT above the wait.
sorvane::Result<void> copy_in_other_client(Journey& journey, const std::vector<std::string>& peer_args, int before);

}  // namespace vantrel::e2e::journey
