#pragma once
// Byte sinks.
//
// Writer is the engine's output stream: `write` may accept fewer bytes than
// offered (it returns how many it took), `write_all` repeats until every
// byte is taken, `flush` pushes buffered bytes one layer down.
// FinishingWriter adds `finish`, which ends a file for good (a footer, a
// sync); the writer must not be used afterwards.
// VecWriter appends to a byte vector and never fails (a file in memory, too:
// finishing it does nothing); CountingWriter counts
// the bytes that pass through it to another writer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"

namespace sorvane {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual IoResult<size_t> write(std::span<const uint8_t> bytes) = 0;
  // Repeats `write` until every byte is accepted; an interrupted write is
  // retried, a write that accepts nothing fails with "failed to write whole
  // buffer". Layers that can take everything at once override it.
  virtual IoResult<void> write_all(std::span<const uint8_t> bytes);
  virtual IoResult<void> flush() = 0;
};

class FinishingWriter : public Writer {
 public:
  virtual IoResult<void> finish() = 0;
};

class VecWriter final : public FinishingWriter {
 public:
  explicit VecWriter(std::vector<uint8_t>& out) : out_(out) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> write_all(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return ok();
  }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override { return ok(); }

 private:
  std::vector<uint8_t>& out_;
};

class CountingWriter final : public Writer {
 public:
  explicit CountingWriter(Writer& inner) : inner_(inner) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> write_all(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override { return inner_.flush(); }
  uint64_t written_bytes() const { return written_; }

 private:
  Writer& inner_;
  uint64_t written_ = 0;
};

}  // namespace sorvane
