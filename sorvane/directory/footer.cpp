/*
 * Turns a byte stream into a body followed by a footer, and takes such a file apart again. On the
 * way out, FooterWriter passes bytes to its inner writer and folds the accepted ones into a
 * running CRC, until finish appends the JSON, its length and the magic in one write. On the way
 * in, extract_footer works from the end: the last 8 bytes give the JSON length, which locates the
 * JSON, and what lies before it is the body. It neither compares the CRC nor judges the format
 * version; is_compatible does the latter.
 */
#include "sorvane/directory/footer.h"

#include <zlib.h>

#include "sorvane-common/fatal.h"
#include "sorvane-common/json_text_reader.h"
#include "sorvane-common/json_writer.h"
#include "sorvane-common/little_endian.h"

namespace sorvane {

namespace {

// Continues a running CRC, so feeding a body in pieces from 0 gives the same value as one pass.
// crc32_z takes a size_t length, where crc32 would cut a very long span to uInt.
uint32_t crc_update(uint32_t crc, std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace

std::string Footer::to_json() const {
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  w.key("version");
  w.begin_object();
  w.key("major");
  w.value(version.major);
  w.key("minor");
  w.value(version.minor);
  w.key("patch");
  w.value(version.patch);
  w.key("index_format_version");
  w.value(version.index_format_version);
  w.end_object();
  w.key("crc");
  w.value(crc);
  w.end_object();
  return w.take();
}

Result<void> read_json(JsonReader& r, Version& out) {
  return read_record(
      r, "Version",
      {required_field("major", out.major), required_field("minor", out.minor), required_field("patch", out.patch),
       required_field("index_format_version", out.index_format_version)});
}

Result<void> read_json(JsonReader& r, Footer& out) {
  return read_record(r, "Footer", {required_field("version", out.version), required_field("crc", out.crc)});
}

IoResult<size_t> FooterWriter::write(std::span<const uint8_t> bytes) {
  if (!inner_) fatal("write to a finished footer writer");
  auto n = inner_->write(bytes);
  // The inner writer may take only a prefix: if it accepts 3 of 10 bytes, the CRC covers those 3,
  // and the other 7 count when the caller writes them again.
  if (n) crc_ = crc_update(crc_, bytes.first(*n));
  return n;
}

IoResult<void> FooterWriter::write_all(std::span<const uint8_t> bytes) {
  if (!inner_) fatal("write to a finished footer writer");
  auto r = inner_->write_all(bytes);
  // A failed write abandons the file, so the CRC no longer matters.
  if (r) crc_ = crc_update(crc_, bytes);
  return r;
}

IoResult<void> FooterWriter::flush() {
  if (!inner_) fatal("flush of a finished footer writer");
  return inner_->flush();
}

IoResult<void> FooterWriter::finish() {
  if (!inner_) fatal("footer writer finished twice");
  // Emptying inner_ first makes finish one-shot even when it fails: a later call stops at the null
  // check.
  auto inner = std::move(inner_);
  const std::string json = Footer{engine_version(), crc_}.to_json();
  std::vector<uint8_t> tail;
  tail.reserve(json.size() + 8);
  tail.insert(tail.end(), json.begin(), json.end());
  write_u32(static_cast<uint32_t>(json.size()), tail);
  write_u32(kFooterMagic, tail);
  if (auto r = inner->write_all(tail); !r) return r;
  return inner->finish();
}

IoResult<std::pair<Footer, FileSlice>> extract_footer(const FileSlice& file) {
  const size_t len = file.len();
  if (len < 4) {
    return err(IoError(IoErrorKind::UnexpectedEof,
                       "File corrupted. The file is smaller than 4 bytes (len=" + std::to_string(len) + ")."));
  }
  if (len < 8) return err(IoError::unexpected_eof());
  SORVANE_ASSIGN_OR_RETURN(auto tail, file.read_range(len - 8, len));
  const uint32_t json_len = load_u32_le(tail.data());
  const uint32_t magic = load_u32_le(tail.data() + 4);
  if (magic != kFooterMagic) {
    return err(IoError::invalid_data(
        "Footer magic byte mismatch. File corrupted or index was created using old an sorvane version which "
        "is not supported anymore. Please use sorvane 0.15 or above to recreate the index."));
  }
  // A corrupt length is rejected before it sizes a read.
  if (json_len > kFooterMaxJsonLen) {
    return err(IoError::invalid_data("Footer seems invalid as it suggests a footer len of " + std::to_string(json_len) +
                                     ". File is corrupted, or the index was created with a different & old "
                                     "version of sorvane."));
  }
  // With len 100 and json_len 80, footer_len is 88: the JSON is [12, 92) and the body [0, 12).
  const size_t footer_len = static_cast<size_t>(json_len) + 8;
  if (len < footer_len) {
    return err(IoError(IoErrorKind::UnexpectedEof,
                       "File corrupted. The file is smaller than it's footer bytes "
                       "(len=" +
                           std::to_string(footer_len) + ")."));
  }
  SORVANE_ASSIGN_OR_RETURN(auto json, file.read_range(len - footer_len, len - 8));
  Footer footer;
  auto parsed = read_json_text(json.as_chars(), [&footer](JsonReader& r) { return read_json(r, footer); });
  if (!parsed) {
    const std::string& text = parsed.error();
    // The message prefix tells JSON that stops too early from JSON that is wrong, so rewording the
    // parser's message would change the kind reported here.
    const bool truncated = text.rfind("EOF while parsing", 0) == 0;
    return err(IoError(truncated ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData, text));
  }
  return std::pair{footer, file.slice_to(len - footer_len)};
}

bool is_compatible(const Footer& footer) {
  const uint32_t v = footer.version.index_format_version;
  return v >= kIndexFormatOldestSupportedVersion && v <= kIndexFormatVersion;
}

}  // namespace sorvane
