#pragma once
// Fst: an opened finite state transducer (layout in fst_format.h), a sorted
// set of byte-string keys each mapped to a u64 output.
//
// Opening checks only the header and trailer. Nodes are decoded in place on
// demand, and every decode checks that the node lies inside the node area
// [16, length - 16): a damaged FST never makes the reader touch bytes
// outside its buffer. A lookup that meets a damaged node answers "absent";
// a stream that meets one ends and reports corrupted().
//
// Transition targets always lie below the node's first byte, so a walk from
// the root can neither loop nor revisit a node.

#include <cstdint>
#include <optional>
#include <span>

#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/result.h"
#include "sorvane-fst/fst_error.h"
#include "sorvane-fst/fst_node_registry.h"

namespace sorvane {

enum class FstNodeKind : uint8_t { Empty, OneTransNext, OneTrans, AnyTrans };

// A decoded view of one node; the byte positions it holds were checked
// against the buffer when it was decoded.
struct FstNode {
  const uint8_t* data = nullptr;  // the whole FST
  uint64_t address = 0;
  uint64_t start = 0;  // first byte of the node
  FstNodeKind kind = FstNodeKind::Empty;
  bool is_final = false;
  bool has_index = false;
  uint8_t osize = 0;
  uint8_t tsize = 0;
  uint32_t ntrans = 0;
  uint64_t final_output = 0;
  // OneTrans*: the single transition; AnyTrans: E, the position just above
  // the input bytes (the size byte's position, minus 256 with an index).
  uint8_t one_input = 0;
  uint64_t one_output = 0;
  uint64_t one_target = 0;
  uint64_t end = 0;
};

// Position (ascending input order) of the transition on `byte`, or absent.
std::optional<uint32_t> fst_node_find_input(const FstNode& node, uint8_t byte);
// Transition at position i < node.ntrans (asserted).
FstTransition fst_node_transition(const FstNode& node, uint32_t i);
inline uint64_t fst_node_final_output(const FstNode& node) { return node.final_output; }

class Fst {
 public:
  // Errors: fewer than 32 bytes or a zero root address in a longer FST
  // (Format); a version other than 1 or 2 (Version). A root outside the
  // node area is reported as Format as well.
  static Result<Fst, FstError> open(OwnedBytes bytes);

  uint64_t version() const { return version_; }
  uint64_t fst_type() const { return type_; }
  uint64_t root_address() const { return root_; }
  // Number of keys, as the trailer states it.
  uint64_t len() const { return len_; }
  const OwnedBytes& bytes() const { return bytes_; }

  // The output of a whole key, or absent.
  std::optional<uint64_t> get(std::span<const uint8_t> key) const;
  bool contains_key(std::span<const uint8_t> key) const { return get(key).has_value(); }

  // Decodes the node at an address; absent when the bytes there are damaged.
  std::optional<FstNode> node(uint64_t address) const;
  std::optional<FstNode> root() const { return node(root_); }

 private:
  Fst() = default;

  OwnedBytes bytes_;
  uint64_t version_ = 0;
  uint64_t type_ = 0;
  uint64_t root_ = 0;
  uint64_t len_ = 0;
  uint64_t nodes_end_ = 0;
};

}  // namespace sorvane
