#pragma once
// FstError: what opening or building an FST can fail with.
//
//   Version      the header's version is not one this reader knows (1 or 2)
//   Format       too short, or a zero root address in a non-trivial FST
//   DuplicateKey a key inserted twice
//   OutOfOrder   a key smaller than the one before it
//   Io           the builder's sink failed
//
// fst_error_display gives the message text; debug() gives the form used
// when the error is wrapped by a caller: "Fst(<text>)" or "Io(<io debug>)".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sorvane-common/io_error.h"

namespace sorvane {

enum class FstErrorKind { Version, Format, DuplicateKey, OutOfOrder, Io };

class FstError {
 public:
  static FstError version(uint64_t expected, uint64_t got);
  static FstError format();
  static FstError duplicate_key(std::span<const uint8_t> key);
  static FstError out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got);
  static FstError io(IoError error);

  FstErrorKind kind() const { return kind_; }
  // Only for Io.
  const IoError& io_error() const { return *io_; }

  std::string debug() const;

 private:
  friend std::string fst_error_display(const FstError& error);
  FstError() = default;

  FstErrorKind kind_ = FstErrorKind::Format;
  uint64_t expected_ = 0;
  uint64_t got_ = 0;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> previous_;
  std::optional<IoError> io_;
};

std::string fst_error_display(const FstError& error);

// A key as text when it is valid UTF-8, else as "[1, 2, 255]".
std::string fst_key_text(std::span<const uint8_t> key);

}  // namespace sorvane
