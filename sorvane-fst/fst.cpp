/*
 * Opens a serialized transducer and looks up keys in it without unpacking it first. Opening checks
 * the header, the trailer and the root address; each other node is checked when it is reached. A
 * lookup starts at the root and, for each key byte, finds the matching transition, adds its output
 * and decodes the target node. Nodes are addressed by their highest byte and read downwards, and
 * targets lie below them, so a walk must end.
 */
#include "sorvane-fst/fst.h"

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-fst/fst_format.h"

namespace sorvane {

Result<Fst, FstError> Fst::open(OwnedBytes bytes) {
  const size_t n = bytes.len();
  // This has to come before the loads, which read at fixed offsets from both ends.
  if (n < fst::kHeaderLen + fst::kTrailerLen) return err(FstError::format());
  const uint8_t* d = bytes.data();
  Fst f;
  f.version_ = load_u64_le(d);
  if (f.version_ == 0 || f.version_ > fst::kVersion) return err(FstError::version(fst::kVersion, f.version_));
  f.type_ = load_u64_le(d + 8);
  f.len_ = load_u64_le(d + n - 16);
  f.root_ = load_u64_le(d + n - 8);
  f.nodes_end_ = n - fst::kTrailerLen;
  // An empty root means there are no nodes, so any bytes between header and trailer contradict it.
  if (f.root_ == fst::kEmptyAddress && n != fst::kHeaderLen + fst::kTrailerLen) return err(FstError::format());
  if (f.root_ != fst::kEmptyAddress && (f.root_ < fst::kHeaderLen || f.root_ >= f.nodes_end_)) {
    return err(FstError::format());
  }
  f.bytes_ = std::move(bytes);
  return f;
}

namespace {

// A transition's target lies `delta` bytes below its node's first byte. A
// delta beyond that byte (only in a corrupt file) would wrap around to an
// address above the node, and a walk could loop for ever: it names no node.
uint64_t target_below(uint64_t start, uint64_t delta) {
  // Zero stands for the empty final node, as a node never points at itself. With start 40, a delta
  // of 12 gives 28, and a delta of 50 gives the address that node() is to refuse.
  if (delta == 0) return fst::kEmptyAddress;
  return delta <= start ? start - delta : fst::kNoneAddress;
}

}  // namespace

// Decodes the node whose state byte is at `a`. An address outside the node area or a layout that
// would run into the header gives nullopt, so callers can follow unchecked targets and test the
// result.
std::optional<FstNode> Fst::node(uint64_t a) const {
  FstNode node;
  node.data = bytes_.data();
  node.address = a;
  if (a == fst::kEmptyAddress) {
    node.kind = FstNodeKind::Empty;
    node.is_final = true;
    return node;
  }
  if (a < fst::kHeaderLen || a >= nodes_end_) return std::nullopt;
  const uint8_t* d = node.data;
  const uint8_t s = d[a];
  // Every position below is checked to stay at or above the header, so the
  // node lies inside [kHeaderLen, nodes_end_).
  auto below = [](uint64_t pos, uint64_t k) { return pos >= fst::kHeaderLen + k; };

  if (s >= fst::kStateOneTrans) {
    // The low six bits hold a code for a common input byte; zero means the byte itself is stored
    // just below the state byte.
    const uint8_t code = s & 0x3F;
    const bool stored = code == 0;
    if (stored && !below(a, 1)) return std::nullopt;
    node.one_input = stored ? d[a - 1] : fst::common_input_byte(code);
    node.ntrans = 1;
    if (s >= fst::kStateOneTransNext) {
      node.kind = FstNodeKind::OneTransNext;
      node.start = a - (stored ? 1 : 0);
      // No target is stored: it is the node ending right below this one.
      node.one_target = node.start - 1;
      return node;
    }
    node.kind = FstNodeKind::OneTrans;
    // Going down: state, optional input, sizes, target delta, output. With a = 50 and a stored
    // input, the sizes are at 48; for tsize 2 and osize 1 the delta is at 46-47 and the output at
    // 45, which is also the start.
    const uint64_t size_pos = a - 1 - (stored ? 1 : 0);
    if (!below(size_pos, 0)) return std::nullopt;
    node.osize = d[size_pos] & 0x0F;
    node.tsize = d[size_pos] >> 4;
    if (node.osize > 8 || node.tsize > 8) return std::nullopt;
    if (!below(size_pos, node.tsize + node.osize)) return std::nullopt;
    node.start = size_pos - node.tsize - node.osize;
    const uint64_t delta = fst::unpack_uint(d + size_pos - node.tsize, node.tsize);
    node.one_output = fst::unpack_uint(d + node.start, node.osize);
    node.one_target = target_below(node.start, delta);
    return node;
  }

  node.kind = FstNodeKind::AnyTrans;
  node.is_final = (s & fst::kStateAnyTransFinal) != 0;
  uint32_t n = s & 0x3F;
  uint64_t size_pos = a - 1;
  if (n == 0) {
    if (!below(a, 2)) return std::nullopt;
    const uint8_t count = d[a - 1];
    // 256 does not fit in the count byte, so it is written as 1, a count the state byte can hold
    // itself.
    n = count == 1 ? 256 : count;
    size_pos = a - 2;
  }
  if (!below(size_pos, 0)) return std::nullopt;
  node.ntrans = n;
  node.osize = d[size_pos] & 0x0F;
  node.tsize = d[size_pos] >> 4;
  if (node.osize > 8 || node.tsize > 8) return std::nullopt;
  node.has_index = version_ >= 2 && n > fst::kIndexThreshold;
  if (node.has_index && !below(size_pos, 256)) return std::nullopt;
  node.end = size_pos - (node.has_index ? 256 : 0);
  // Each transition takes an input byte, a delta and an output, and a final node adds one more
  // output at the very bottom. Three transitions with tsize 2 and osize 1 take 3 * 4 + 1 = 13
  // bytes.
  const uint64_t body = uint64_t{n} * (1 + node.tsize + node.osize) + (node.is_final ? node.osize : 0);
  if (!below(node.end, body)) return std::nullopt;
  node.start = node.end - body;
  if (node.is_final && node.osize > 0) node.final_output = fst::unpack_uint(d + node.start, node.osize);
  return node;
}

std::optional<uint32_t> fst_node_find_input(const FstNode& node, uint8_t byte) {
  switch (node.kind) {
    case FstNodeKind::Empty: return std::nullopt;
    case FstNodeKind::OneTransNext:
    case FstNodeKind::OneTrans:
      if (node.one_input == byte) return 0u;
      return std::nullopt;
    case FstNodeKind::AnyTrans: break;
  }
  const uint8_t* d = node.data;
  if (node.has_index) {
    // The table has one entry per byte value; an entry not below ntrans means there is no such
    // transition.
    const uint32_t i = d[node.end + byte];
    if (i >= node.ntrans) return std::nullopt;
    return i;
  }
  const uint8_t* inputs = d + node.end - node.ntrans;
  for (uint32_t p = 0; p < node.ntrans; ++p) {
    // Inputs are stored in reverse, transition 0 highest, so with three transitions position 2 is
    // transition 0.
    if (inputs[p] == byte) return node.ntrans - 1 - p;
  }
  return std::nullopt;
}

FstTransition fst_node_transition(const FstNode& node, uint32_t i) {
  if (i >= node.ntrans) fatal("assertion failed: i < node.ntrans");
  if (node.kind != FstNodeKind::AnyTrans) {
    return FstTransition{node.one_input, node.one_output, node.one_target};
  }
  const uint8_t* d = node.data;
  const uint64_t n = node.ntrans;
  const uint64_t e = node.end;
  FstTransition t;
  t.input = d[e - 1 - i];
  // The inputs, deltas and outputs are three separate blocks, each filled downwards. With e = 100,
  // n = 3, tsize 2 and osize 1, transition 0 has its delta at 95 and its output at 90; transition
  // 2 has them at 91 and 88.
  const uint64_t delta = fst::unpack_uint(d + e - n - (i + 1) * node.tsize, node.tsize);
  t.target = target_below(node.start, delta);
  if (node.osize > 0) t.output = fst::unpack_uint(d + e - n * (1 + node.tsize) - (i + 1) * node.osize, node.osize);
  return t;
}

// The value is the sum of the outputs on the path plus the last node's final output. A damaged
// node gives the same nullopt as an absent key. An empty key is found only if the root is final.
std::optional<uint64_t> Fst::get(std::span<const uint8_t> key) const {
  auto n = node(root_);
  if (!n) return std::nullopt;
  uint64_t out = 0;
  for (const uint8_t b : key) {
    const auto i = fst_node_find_input(*n, b);
    if (!i) return std::nullopt;
    const FstTransition t = fst_node_transition(*n, *i);
    out += t.output;
    n = node(t.target);
    if (!n) return std::nullopt;
  }
  if (!n->is_final) return std::nullopt;
  return out + n->final_output;
}

}  // namespace sorvane
