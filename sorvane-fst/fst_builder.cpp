/*
 * Turns sorted keys into FST bytes, holding the latest key's path as a stack of unfinished nodes.
 * An insert walks the prefix it shares with that path, splits outputs along it, then compiles the
 * nodes below the branching point from the deepest up, because a parent needs its child's address.
 * The core only appends to a pending buffer, which the outer builder empties into the sink at
 * creation, when enough has gathered, and at the end.
 */
#include "sorvane-fst/fst_builder.h"

#include <algorithm>

#include "sorvane-common/fatal.h"
#include "sorvane-fst/fst_format.h"

namespace sorvane {

namespace {
void append_u64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  fst::pack_uint(out.data() + at, v, 8);
}
}  // namespace

FstBuilderCore::FstBuilderCore() : last_address_(fst::kNoneAddress) {
  stack_.reserve(64);
  previous_key_.reserve(64);
  append_u64(pending_, fst::kVersion);
  append_u64(pending_, 0);  // FST type
  written_ = pending_.size();
  push_empty(false);
}

// Popped entries stay in the vector and are reused with their transition storage, so every field
// is reset here. Growing the vector invalidates references into stack_.
void FstBuilderCore::push_empty(bool is_final) {
  if (stack_len_ == stack_.size()) stack_.emplace_back();
  Unfinished& u = stack_[stack_len_++];
  u.node.is_final = is_final;
  u.node.final_output = 0;
  u.node.trans.clear();
  u.has_last = false;
  u.last_input = 0;
  u.last_output = 0;
}

// Every way on from this node must gain what the transition above it lost: its final output, its
// finished transitions and the pending one.
void FstBuilderCore::add_output_prefix(Unfinished& u, uint64_t extra) {
  if (u.node.is_final) u.node.final_output += extra;
  for (auto& t : u.node.trans) t.output += extra;
  if (u.has_last) u.last_output += extra;
}

Result<void, FstError> FstBuilderCore::insert_output(std::span<const uint8_t> key, uint64_t output) {
  if (has_previous_) {
    const auto cmp =
        std::lexicographical_compare_three_way(key.begin(), key.end(), previous_key_.begin(), previous_key_.end());
    if (cmp == 0) return err(FstError::duplicate_key(key));
    if (cmp < 0) return err(FstError::out_of_order(previous_key_, key));
  }
  previous_key_.assign(key.begin(), key.end());
  has_previous_ = true;

  if (key.empty()) {
    // Only possible as the first key.
    len_ = 1;
    stack_[0].node.is_final = true;
    stack_[0].node.final_output = output;
    return ok();
  }

  // Shared prefix with the keys so far, pushing outputs down where they
  // no longer fit on the shared transitions.
  size_t i = 0;
  // Output still to be placed. With "a" = 5 in place, "ab" = 3 keeps min(5, 3) = 3 on the shared
  // transition, pushes 2 into the node below as final output, and leaves 0 for "b".
  uint64_t rest = output;
  while (i < key.size() && i < stack_len_) {
    Unfinished& u = stack_[i];
    if (!u.has_last || u.last_input != key[i]) break;
    const uint64_t p = u.last_output;
    const uint64_t common = std::min(p, rest);
    u.last_output = common;
    rest -= common;
    if (p > common) add_output_prefix(stack_[i + 1], p - common);
    ++i;
  }
  if (i == key.size()) {
    // The key was present already; the duplicate check above rules this out.
    SORVANE_ASSERT(rest == 0);
    return ok();
  }

  ++len_;
  // Must run before top's pending transition is overwritten: it files the old one, with its target
  // address, among the finished ones.
  compile_from(i);

  Unfinished& top = stack_[stack_len_ - 1];
  top.has_last = true;
  top.last_input = key[i];
  top.last_output = rest;
  for (size_t j = i + 1; j < key.size(); ++j) {
    push_empty(false);
    Unfinished& u = stack_[stack_len_ - 1];
    u.has_last = true;
    u.last_input = key[j];
    u.last_output = 0;
  }
  push_empty(true);
  return ok();
}

// Pops and compiles the entries deeper than depth; each address completes the pending transition
// of the entry above. Only the deepest entry has none pending. With "ab" on the stack, depth 0
// compiles the nodes after "b" and then "a", and leaves the root open.
void FstBuilderCore::compile_from(size_t depth) {
  uint64_t address = fst::kNoneAddress;
  bool popped = false;
  while (stack_len_ > depth + 1) {
    Unfinished& u = stack_[--stack_len_];
    if (!popped) {
      if (u.has_last) fatal("assertion failed: unfinished.last.is_none()");
    } else if (u.has_last) {
      u.node.trans.push_back(FstTransition{u.last_input, u.last_output, address});
      u.has_last = false;
    }
    address = compile(u.node);
    SORVANE_ASSERT(address != fst::kNoneAddress);
    popped = true;
  }
  if (popped) {
    Unfinished& top = stack_[stack_len_ - 1];
    if (top.has_last) {
      top.node.trans.push_back(FstTransition{top.last_input, top.last_output, address});
      top.has_last = false;
    }
  }
}

uint64_t FstBuilderCore::compile(const FstBuilderNode& node) {
  if (node.is_final && node.trans.empty() && node.final_output == 0) return fst::kEmptyAddress;
  FstNodeRegistry::Cell* slot = nullptr;
  const uint64_t found = registry_.entry(node, &slot);
  if (found != fst::kNoneAddress) return found;
  const size_t before = pending_.size();
  fst_node_compile(node, written_, last_address_, pending_);
  written_ += pending_.size() - before;
  // A node is addressed by its last byte: a first node of 3 bytes fills 16 to 18, so its address
  // is 18.
  last_address_ = written_ - 1;
  slot->address = last_address_;
  return last_address_;
}

void FstBuilderCore::finish() {
  compile_from(0);
  SORVANE_ASSERT(stack_len_ == 1);
  if (stack_[0].has_last) fatal("assertion failed: self.stack[0].last.is_none()");
  // compile_from never pops stack_[0], so the root is compiled here. If the empty key with output
  // 0 is the only key, no node is written and the root address is 0.
  const uint64_t root = compile(stack_[0].node);
  append_u64(pending_, len_);
  append_u64(pending_, root);
  written_ += 16;
}

IoResult<FstBuilder> FstBuilder::create(Writer& sink) {
  FstBuilder b(sink);
  SORVANE_TRY(b.drain());
  return b;
}

IoResult<void> FstBuilder::drain() {
  auto& p = core_->pending();
  if (p.empty()) return ok();
  auto r = sink_->write_all(std::span<const uint8_t>(p.data(), p.size()));
  // Emptied even after a failed write, so those bytes are not offered to the sink again.
  p.clear();
  return r;
}

Result<void, FstError> FstBuilder::insert_output(std::span<const uint8_t> key, uint64_t output) {
  SORVANE_TRY(core_->insert_output(key, output));
  // Most keys add a node or two, a few bytes: they go to the sink in runs.
  if (core_->pending().size() < kDrainAt) return ok();
  // The core has accepted the key by now, so an Io error, unlike an ordering error, leaves the
  // builder changed.
  if (auto r = drain(); !r) return err(FstError::io(std::move(r).error()));
  return ok();
}

IoResult<void> FstBuilder::finish() {
  core_->finish();
  if (auto r = drain(); !r) return r;
  return sink_->flush();
}

Result<std::vector<uint8_t>, FstError> build_fst_in_memory(
    std::span<const std::pair<std::vector<uint8_t>, uint64_t>> entries) {
  std::vector<uint8_t> bytes;
  VecWriter sink(bytes);
  auto b = FstBuilder::create(sink);
  if (!b) return err(FstError::io(std::move(b).error()));
  for (const auto& [key, output] : entries) {
    SORVANE_TRY(b->insert_output(key, output));
  }
  if (auto r = b->finish(); !r) return err(FstError::io(std::move(r).error()));
  return bytes;
}

}  // namespace sorvane
