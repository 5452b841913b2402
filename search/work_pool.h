#pragma once
// The search's shared pool of worker threads (between 2 and 8, one per
// core): the per-file work of the match snippets runs its items on it. A
// map called from one of its own threads runs in order on that thread
// (sorvane::Executor).
#include "sorvane/sorvane_fwd.h"

namespace search {

const sorvane::Executor& search_work_pool();

}  // namespace search
