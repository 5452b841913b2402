/*
 * Creates the errors of opening and building an FST and puts them into words. Each factory sets
 * the kind and just the fields that kind uses, copying key bytes so the error does not depend on
 * the caller's span. Both text forms choose by kind, and for Io they defer to the stored IoError.
 */
#include "sorvane-fst/fst_error.h"

#include <string_view>

#include "sorvane-common/debug_text.h"

namespace sorvane {

FstError FstError::version(uint64_t expected, uint64_t got) {
  FstError e;
  e.kind_ = FstErrorKind::Version;
  e.expected_ = expected;
  e.got_ = got;
  return e;
}

FstError FstError::format() {
  FstError e;
  e.kind_ = FstErrorKind::Format;
  return e;
}

FstError FstError::duplicate_key(std::span<const uint8_t> key) {
  FstError e;
  e.kind_ = FstErrorKind::DuplicateKey;
  e.key_.assign(key.begin(), key.end());
  return e;
}

// The refused key goes into key_, the same field a duplicate uses; previous_ holds the key it was
// compared with.
FstError FstError::out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got) {
  FstError e;
  e.kind_ = FstErrorKind::OutOfOrder;
  e.previous_.assign(previous.begin(), previous.end());
  e.key_.assign(got.begin(), got.end());
  return e;
}

FstError FstError::io(IoError error) {
  FstError e;
  e.kind_ = FstErrorKind::Io;
  // io_ is filled only here, so reading it is valid only when the kind is Io.
  e.io_ = std::move(error);
  return e;
}

std::string fst_key_text(std::span<const uint8_t> key) {
  std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
  if (is_valid_utf8(text)) return std::string(text);
  std::string out = "[";
  for (size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += ", ";
    // The byte is promoted to an integer, so 254 prints as "254" and not as a character.
    out += std::to_string(key[i]);
  }
  out += "]";
  return out;
}

std::string fst_error_display(const FstError& error) {
  switch (error.kind_) {
    case FstErrorKind::Version:
      return "Error opening FST: expected API version " + std::to_string(error.expected_) + ", got API version " +
             std::to_string(error.got_) +
             ".\nThe data is either not an FST or was written by an incompatible version of the FST\n"
             "code. It cannot be read and must be generated again.";
    case FstErrorKind::Format:
      return "Error opening FST: An unknown error occurred. This usually means you're trying\n"
             "to read data that isn't actually an encoded FST.";
    case FstErrorKind::DuplicateKey: return "Error inserting duplicate key: " + fst_key_text(error.key_) + ".";
    case FstErrorKind::OutOfOrder:
      return "Error inserting out-of-order key: " + fst_key_text(error.key_) + ". (Previous key was " +
             fst_key_text(error.previous_) + ".) Keys must be\ninserted in lexicographic order.";
    case FstErrorKind::Io: return error.io_->display();
  }
  // Reached only if kind_ holds none of the listed values.
  return {};
}

std::string FstError::debug() const {
  if (kind_ == FstErrorKind::Io) return "Io(" + io_->debug() + ")";
  return "Fst(" + fst_error_display(*this) + ")";
}

}  // namespace sorvane
