#pragma once
// The footer that ends every file the engine creates through the managed
// directory.
//
// Layout (L = file length, J = footer JSON length):
//   [0, L-J-8)     body: what the format's writer produced
//   [L-J-8, L-8)   footer JSON, compact UTF-8:
//                  {"version":{"major":0,"minor":25,"patch":0,
//                   "index_format_version":7},"crc":N}
//   [L-8, L-4)     u32 LE J
//   [L-4, L)       u32 LE magic 1337 (39 05 00 00)
// N is the CRC-32 (IEEE, as zlib computes it) of the body bytes in write
// order; the footer bytes are not covered. Readers see the body only: the
// managed directory checks and cuts the footer when it opens a file. The
// CRC is not checked on open. Files of format versions 4 to 7 are readable.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/writer.h"
#include "sorvane/core/version.h"

namespace sorvane {

inline constexpr uint32_t kFooterMagic = 1337;
// The largest footer JSON accepted: 50,000 bytes.
inline constexpr uint32_t kFooterMaxJsonLen = 50000;

struct Footer {
  Version version;
  uint32_t crc = 0;

  // The compact JSON text.
  std::string to_json() const;
};

// A footer's JSON: one object with "version" and "crc" (or the array
// [version, crc]); the version needs all four members; unknown keys are
// skipped.
Result<void> read_json(JsonReader& r, Version& out);
Result<void> read_json(JsonReader& r, Footer& out);

// The layer that adds the footer: bytes pass through to the inner writer and
// into the CRC (exactly the bytes the inner writer accepted); `finish`
// appends the footer and finishes the inner writer. Using it after `finish`
// is a programming error.
class FooterWriter final : public FinishingWriter {
 public:
  explicit FooterWriter(std::unique_ptr<FinishingWriter> inner) : inner_(std::move(inner)) {}

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> write_all(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override;
  IoResult<void> finish() override;

 private:
  std::unique_ptr<FinishingWriter> inner_;
  uint32_t crc_ = 0;
};

// The footer and the body of a file, checked in this order: length below 4,
// below 8, magic, J above 50000, J + 8 above the length, the JSON.
IoResult<std::pair<Footer, FileSlice>> extract_footer(const FileSlice& file);

// True when the file's index format lies from 4 to 7.
bool is_compatible(const Footer& footer);

}  // namespace sorvane
