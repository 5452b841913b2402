#pragma once
// Composite (sectioned) files: one independent section per field in a single
// managed file (term dictionaries, postings, positions, field norms).
//
// Body layout (the managed directory's footer follows it):
//   sections   the bytes of every section, back to back, in opening order
//   table      VInt n; then per section in opening order:
//                VInt start delta (start minus the previous start; the
//                first from 0), u32 LE field id, VInt index
//   u32 LE     T, the table's length in bytes
// Section i runs from its start to the next start; the last one to the
// table. Sections may be empty. A section is addressed by (field id, index);
// every section this system writes has index 0. The reader accepts any
// order and lets a later duplicate address win; offsets taken from the file
// are checked, so a damaged table never makes it read outside the body.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/writer.h"
#include "sorvane/directory/index_file_writer.h"

namespace sorvane {

struct SectionAddress {
  uint32_t field = 0;
  uint64_t idx = 0;
  friend bool operator==(const SectionAddress&, const SectionAddress&) = default;
};

struct SectionAddressHash {
  size_t operator()(const SectionAddress& a) const {
    return std::hash<uint64_t>()(a.idx * 0x9E3779B97F4A7C15ull ^ a.field);
  }
};

// Writes sections one after the other; belongs to one thread.
class CompositeFileWriter final : public Writer {
 public:
  explicit CompositeFileWriter(IndexFileWriter writer) : writer_(std::move(writer)) {}

  // Starts the section (field, idx) at the current end; every byte written
  // until the next `open_section` or `finish` belongs to it. Opening an
  // address twice stops the process.
  Writer& open_section(uint32_t field, uint64_t idx);
  // `open_section(field, 0)`, all of `bytes`, then a flush of the writer
  // chain (nothing is forced to disk).
  IoResult<void> write_field_section(uint32_t field, std::span<const uint8_t> bytes);
  // Writes the table and its length, then finishes the file (footer and
  // sync). The writer is spent afterwards.
  IoResult<void> finish();

  // The section sink: counts what passes through to the file.
  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> write_all(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override { return writer_.flush(); }

  uint64_t written_bytes() const { return written_; }

 private:
  bool has_section(const SectionAddress& address) const;

  IndexFileWriter writer_;
  uint64_t written_ = 0;
  std::vector<std::pair<SectionAddress, uint64_t>> offsets_;
};

// The sections of a composite file's body. Immutable; sections are slices
// that any number of threads may read.
class CompositeFile {
 public:
  static IoResult<CompositeFile> open(const FileSlice& body);
  static CompositeFile empty() { return CompositeFile(FileSlice::empty(), {}); }

  // The section, or nothing when the table has no such address.
  std::optional<FileSlice> section(uint32_t field, uint64_t idx) const;
  std::optional<FileSlice> open_read(uint32_t field) const { return section(field, 0); }
  size_t section_count() const { return sections_.size(); }
  // The sections' area: the body without the table and its length.
  const FileSlice& data() const { return data_; }

 private:
  using SectionMap = std::unordered_map<SectionAddress, std::pair<size_t, size_t>, SectionAddressHash>;
  CompositeFile(FileSlice data, SectionMap sections) : data_(std::move(data)), sections_(std::move(sections)) {}

  FileSlice data_;
  SectionMap sections_;
};

}  // namespace sorvane
