#pragma once
// Windows the shell creates hidden at start whose pages load only when they
// are first shown: a page no one may see (the first-run window, at every
// start after the first) then costs no web process, and no processor time
// while the start is under way. Set before the shell runs; main thread.
#include <string>
#include <vector>

namespace platform::shell {

void load_pages_when_first_shown(std::vector<std::string> labels);

}  // namespace platform::shell
