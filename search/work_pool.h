#pragma once
// The search's shared pool of worker threads (between 2 and 8, one per
// core): the document reads of large hit lists and the per-file work of the
// match snippets run their items on it. A map called from one of its own
// threads runs in order on that thread (sorvane::Executor).
#include <cstddef>

#include "sorvane/sorvane.h"

namespace search {

const sorvane::Executor& search_work_pool();
std::size_t search_work_pool_threads();

}  // namespace search
