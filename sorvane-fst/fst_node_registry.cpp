/*
 * Finds an already registered node equal to a new one, and turns nodes without such a twin into
 * bytes. The caller goes to entry() first: a returned address can be used as is, while
 * kNoneAddress comes with a cell to complete once fst_node_compile has produced the bytes. The
 * hash picks the row and is compared before the nodes themselves. The encoders append to the
 * caller's buffer and put the state byte last, behind all other fields.
 */
#include "sorvane-fst/fst_node_registry.h"

#include <algorithm>
#include <utility>

#include "sorvane-common/fatal.h"
#include "sorvane-fst/fst_format.h"

namespace sorvane {

namespace {
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

inline uint64_t fold(uint64_t h, uint64_t v) { return (h ^ v) * kFnvPrime; }
}  // namespace

uint64_t fst_node_hash(const FstBuilderNode& node) {
  uint64_t h = kFnvOffset;
  h = fold(h, node.is_final ? 1 : 0);
  h = fold(h, node.final_output);
  for (const auto& t : node.trans) {
    h = fold(h, t.input);
    h = fold(h, t.output);
    h = fold(h, t.target);
  }
  return h;
}

bool FstNodeRegistry::Cell::holds(const FstBuilderNode& node) const {
  // A cell whose address is not yet filled in never matches, so no unfinished address is given out
  // as a hit.
  if (address == fst::kNoneAddress || is_final != node.is_final || final_output != node.final_output ||
      count != node.trans.size()) {
    return false;
  }
  if (count == 0) return true;
  return first == node.trans[0] && std::equal(more.begin(), more.end(), node.trans.begin() + 1);
}

void FstNodeRegistry::Cell::set(const FstBuilderNode& node) {
  address = fst::kNoneAddress;
  is_final = node.is_final;
  final_output = node.final_output;
  count = static_cast<uint32_t>(node.trans.size());
  if (node.trans.empty()) {
    first = FstTransition{};
    more.clear();
    return;
  }
  first = node.trans[0];
  more.assign(node.trans.begin() + 1, node.trans.end());
}

FstNodeRegistry::FstNodeRegistry() : heads_(kRows) {}

uint64_t FstNodeRegistry::entry(const FstBuilderNode& node, Cell** slot) {
  const uint64_t hash = fst_node_hash(node);
  Head& head = heads_[hash % kRows];
  // Equal nodes hash alike: a cell of another hash cannot hold this node.
  // The last-used cell is looked at first (the two never hold equal nodes).
  const uint32_t last = head.last;
  if (head.at != 0) {
    Cell* cells = rows_[head.at - 1].cells;
    if (head.hashes[last] == hash && cells[last].holds(node)) return cells[last].address;
    const uint32_t other = 1 - last;
    if (head.hashes[other] == hash && cells[other].holds(node)) {
      head.last = other;
      return cells[other].address;
    }
  } else {
    rows_.emplace_back();
    // Cells start with address 0; kNoneAddress marks them empty, so that holds() refuses them
    // whatever hash is looked up.
    rows_.back().cells[0].address = fst::kNoneAddress;
    rows_.back().cells[1].address = fst::kNoneAddress;
    head.at = static_cast<uint32_t>(rows_.size());
  }
  // The cell used less recently takes the new node.
  const uint32_t other = 1 - last;
  // In a new row last is 0, so without hits in between the first node goes to cell 1, the second
  // to cell 0, and a third pushes the first out.
  Cell& cell = rows_[head.at - 1].cells[other];
  cell.set(node);
  head.hashes[other] = hash;
  head.last = other;
  *slot = &cell;
  return fst::kNoneAddress;
}

namespace {

void put_packed(std::vector<uint8_t>& out, uint64_t v, uint8_t n) {
  const size_t at = out.size();
  out.resize(at + n);
  fst::pack_uint(out.data() + at, v, n);
}

// Targets are stored as distances back from start: start 100 and target 60 give 40. 0 stands for
// the empty address.
uint64_t delta_of(uint64_t start, uint64_t target) { return target == fst::kEmptyAddress ? 0 : start - target; }

// Stores neither output nor target, so it fits just a zero output and a target written right
// before this node.
void compile_one_trans_next(const FstTransition& t, std::vector<uint8_t>& out) {
  const uint8_t code = fst::common_input_code(t.input);
  if (code == 0) out.push_back(t.input);
  out.push_back(fst::kStateOneTransNext | code);
}

void compile_one_trans(const FstTransition& t, uint64_t start, std::vector<uint8_t>& out) {
  const uint64_t delta = delta_of(start, t.target);
  const uint8_t osize = t.output == 0 ? 0 : fst::pack_size(t.output);
  const uint8_t tsize = fst::pack_size(delta);
  if (osize > 0) put_packed(out, t.output, osize);
  put_packed(out, delta, tsize);
  // The low four bits hold the output width, the high four the delta width: 1 and 2 give 0x21.
  out.push_back(static_cast<uint8_t>(osize | (tsize << 4)));
  const uint8_t code = fst::common_input_code(t.input);
  if (code == 0) out.push_back(t.input);
  out.push_back(fst::kStateOneTrans | code);
}

void compile_any_trans(const FstBuilderNode& node, uint64_t start, std::vector<uint8_t>& out) {
  const size_t n = node.trans.size();
  bool any_output = node.final_output != 0;
  uint8_t osize = fst::pack_size(node.final_output);
  uint8_t tsize = 0;
  for (const auto& t : node.trans) {
    any_output |= t.output != 0;
    osize = std::max(osize, fst::pack_size(t.output));
    tsize = std::max(tsize, fst::pack_size(delta_of(start, t.target)));
  }
  if (!any_output) osize = 0;

  if (node.is_final && osize > 0) put_packed(out, node.final_output, osize);
  if (osize > 0) {
    // Written from last to first, so transition 0 ends up nearest the state byte.
    for (size_t i = n; i-- > 0;) put_packed(out, node.trans[i].output, osize);
  }
  for (size_t i = n; i-- > 0;) put_packed(out, delta_of(start, node.trans[i].target), tsize);
  for (size_t i = n; i-- > 0;) out.push_back(node.trans[i].input);
  if (n > fst::kIndexThreshold) {
    const size_t at = out.size();
    // 255 marks an absent input. As a position it needs 256 transitions, and then no input is
    // absent.
    out.resize(at + 256, 255);
    for (size_t i = 0; i < n; ++i) out[at + node.trans[i].input] = static_cast<uint8_t>(i);
  }
  out.push_back(static_cast<uint8_t>(osize | (tsize << 4)));
  const bool count_in_state = n >= 1 && n <= 63;
  // A count of 1 fits in the state byte, which leaves the byte value 1 free to mean 256, too large
  // for a uint8_t.
  if (!count_in_state) out.push_back(n == 256 ? 1 : static_cast<uint8_t>(n));
  out.push_back(static_cast<uint8_t>((node.is_final ? fst::kStateAnyTransFinal : 0) | (count_in_state ? n : 0)));
}

}  // namespace

void fst_node_compile(const FstBuilderNode& node, uint64_t start, uint64_t last_address, std::vector<uint8_t>& out) {
  if (node.trans.size() > 256) fatal("assertion failed: node.trans.len() <= 256");
  // A final node with one transition needs the general form, since the short forms carry neither
  // the final flag nor a final output.
  if (node.trans.size() == 1 && !node.is_final) {
    const FstTransition& t = node.trans[0];
    if (t.target == last_address && t.output == 0) {
      compile_one_trans_next(t, out);
    } else {
      compile_one_trans(t, start, out);
    }
    return;
  }
  compile_any_trans(node, start, out);
}

}  // namespace sorvane
