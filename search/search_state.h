#pragma once
// SearchState: what the search keeps for the process's life, made by its
// install (runtime::OwnedState) and handed to its contexts: the calculator's
// last answer and its worker, the loaded search mods and the output the
// calculator row shows, the evaluations' and the match snippets' request
// counters, and the texts of files the snippets read. Searches on the pool
// may still read it while the program ends; the program's Services, which
// own it, are never destroyed.
#include <atomic>
#include <cstdint>

#include "search/calc_state.h"
#include "search/calc_worker.h"
#include "search/file_text_cache.h"
#include "search/search_mods.h"

namespace search {

struct SearchState {
  CalcStateCell calc;
  // True while the calculator row shows a search mod's output. Release
  // stores, acquire loads.
  std::atomic<bool> search_mod_shown{false};
  SearchModStore mods;
  // The manifest uat of the order `mods` was built from (0 before the first
  // load); read and stored under the store's lock.
  std::atomic<std::uint64_t> mods_uat{0};
  SearchModOutput mod_output;
  // Numbers the calculator's evaluations; the latest one may show its answer.
  std::atomic<std::uint64_t> evaluations{0};
  FileTextCache file_texts;
  // Only spawn_match_snippets changes it (adds one); a snippet request is
  // current while the counter equals its generation.
  std::atomic<std::uint64_t> snippet_generation{0};
  CalcWorkerSlot calc_worker;
};

}  // namespace search
