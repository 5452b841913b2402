/*
 * Runs an FST as an automaton whose state is a node address: a live state's node is decoded afresh
 * per call, and a byte without a transition leads to kDead for good.
 */
#include "sorvane-fst/fst_automaton.h"

namespace sorvane {

FstAutomaton::State FstSetAutomaton::accept(State state, uint8_t byte) const {
  if (state == kDead) return kDead;
  const auto node = fst_.node(state);
  if (!node) return kDead;  // damaged bytes match nothing
  const auto i = fst_node_find_input(*node, byte);
  if (!i) return kDead;
  return fst_node_transition(*node, *i).target;
}

bool FstSetAutomaton::is_match(State state) const {
  if (state == kDead) return false;
  const auto node = fst_.node(state);
  return node && node->is_final;
}

}  // namespace sorvane
