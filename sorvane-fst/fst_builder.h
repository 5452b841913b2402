#pragma once
// FstBuilder: writes an FST (format in fst_format.h) from keys given in
// strictly increasing byte order, each with a u64 output.
//
// Outputs are pushed towards the root: a transition carries the part of an
// output that every key below it shares (the minimum), the rest moves down.
// Nodes are written as soon as no later key can extend them, children before
// parents, so memory holds only the current key's path and the registry.
//
// The builder writes to any Writer, in runs of a few kilobytes (all of it
// by `finish`); positions in the FST count from the first byte it writes,
// whatever the sink held before.
//
//   std::vector<uint8_t> bytes;
//   VecWriter sink(bytes);
//   auto b = FstBuilder::create(sink);
//   b->insert_output(key, 7);  // keys in increasing order
//   b->finish();               // bytes holds the FST

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane-fst/fst_error.h"
#include "sorvane-fst/fst_node_registry.h"

namespace sorvane {

// The sink-independent part of the builder: it appends the bytes it
// produces to pending(), which the FstBuilder drains into its sink.
class FstBuilderCore {
 public:
  FstBuilderCore();

  Result<void, FstError> insert_output(std::span<const uint8_t> key, uint64_t output);
  void finish();

  std::vector<uint8_t>& pending() { return pending_; }
  uint64_t bytes_written() const { return written_; }
  uint64_t len() const { return len_; }

 private:
  struct Unfinished {
    FstBuilderNode node;
    bool has_last = false;
    uint8_t last_input = 0;
    uint64_t last_output = 0;
  };

  void push_empty(bool is_final);
  void add_output_prefix(Unfinished& below, uint64_t extra);
  void compile_from(size_t depth);
  uint64_t compile(const FstBuilderNode& node);

  std::vector<Unfinished> stack_;
  size_t stack_len_ = 0;
  FstNodeRegistry registry_;
  std::vector<uint8_t> previous_key_;
  bool has_previous_ = false;
  uint64_t last_address_;
  uint64_t len_ = 0;
  uint64_t written_ = 0;  // bytes produced, pending included
  std::vector<uint8_t> pending_;
};

class FstBuilder {
 public:
  // Writes the 16-byte header to `sink`, which must outlive the builder.
  static IoResult<FstBuilder> create(Writer& sink);

  // Adds one key; keys must come in strictly increasing byte order. On a
  // DuplicateKey or OutOfOrder error nothing changes.
  Result<void, FstError> insert_output(std::span<const uint8_t> key, uint64_t output);

  // Writes what is left and the trailer, then flushes the sink.
  IoResult<void> finish();

  // Number of keys inserted.
  uint64_t len() const { return core_->len(); }
  // Bytes of FST produced so far.
  uint64_t bytes_written() const { return core_->bytes_written(); }

 private:
  // Bytes the builder gathers before it writes them to the sink.
  static constexpr size_t kDrainAt = 8192;

  explicit FstBuilder(Writer& sink) : sink_(&sink), core_(std::make_unique<FstBuilderCore>()) {}
  IoResult<void> drain();

  Writer* sink_;
  std::unique_ptr<FstBuilderCore> core_;  // large (the registry): kept off the stack
};

// Builds an FST in memory from sorted (key, output) pairs.
Result<std::vector<uint8_t>, FstError> build_fst_in_memory(
    std::span<const std::pair<std::vector<uint8_t>, uint64_t>> entries);

}  // namespace sorvane
