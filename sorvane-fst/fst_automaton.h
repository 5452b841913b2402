#pragma once
// FstAutomaton: what a stream asks of an automaton that filters keys.
//
//   start()            the initial state
//   accept(state, b)   the state after reading byte b (a pure function)
//   is_match(state)    the bytes read so far form an accepted key
//   can_match(state)   some extension of the bytes read so far may be
//                      accepted; false lets a stream skip a whole subtree
//
// States are u64 values whose meaning belongs to the automaton.
// FstAlwaysMatch accepts everything (plain ranges). FstSetAutomaton runs an
// Fst as an automaton (a term set matched against a dictionary): a state is
// a node address, or kDead once a byte has no transition.

#include <cstdint>

#include "sorvane-fst/fst.h"

namespace sorvane {

class FstAutomaton {
 public:
  using State = uint64_t;

  virtual ~FstAutomaton() = default;
  virtual State start() const = 0;
  virtual State accept(State state, uint8_t byte) const = 0;
  virtual bool is_match(State state) const = 0;
  virtual bool can_match(State state) const = 0;
};

class FstAlwaysMatch final : public FstAutomaton {
 public:
  State start() const override { return 0; }
  State accept(State, uint8_t) const override { return 0; }
  bool is_match(State) const override { return true; }
  bool can_match(State) const override { return true; }
};

class FstSetAutomaton final : public FstAutomaton {
 public:
  static constexpr State kDead = ~State{0};

  explicit FstSetAutomaton(Fst fst) : fst_(std::move(fst)) {}

  State start() const override { return fst_.root_address(); }
  State accept(State state, uint8_t byte) const override;
  bool is_match(State state) const override;
  bool can_match(State state) const override { return state != kDead; }

 private:
  Fst fst_;
};

}  // namespace sorvane
