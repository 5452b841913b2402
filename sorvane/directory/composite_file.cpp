/*
 * Writes byte sections one after another with an offset table behind them, and reads such a body
 * back as slices. When writing, section bytes pass through `write` or `write_all`, whose running
 * count gives each section its start; `finish` turns the starts into deltas, so it must come last.
 * When reading, `open` works from the tail: first the length, then the table, then a map from
 * address to byte range that `section` looks up.
 */
#include "sorvane/directory/composite_file.h"

#include <algorithm>

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane {

bool CompositeFileWriter::has_section(const SectionAddress& address) const {
  return std::any_of(offsets_.begin(), offsets_.end(), [&](const auto& e) { return e.first == address; });
}

Writer& CompositeFileWriter::open_section(uint32_t field, uint64_t idx) {
  const SectionAddress address{field, idx};
  SORVANE_ASSERT(!has_section(address));
  // Only the start is kept, since the end follows from the next start; an empty section therefore
  // shares its start with the one after it.
  offsets_.emplace_back(address, written_);
  return *this;
}

IoResult<size_t> CompositeFileWriter::write(std::span<const uint8_t> bytes) {
  auto n = writer_.write(bytes);
  // The sink may take fewer bytes than offered, so the count grows by what it accepted.
  if (n) written_ += *n;
  return n;
}

IoResult<void> CompositeFileWriter::write_all(std::span<const uint8_t> bytes) {
  auto r = writer_.write_all(bytes);
  if (r) written_ += bytes.size();
  return r;
}

IoResult<void> CompositeFileWriter::write_field_section(uint32_t field, std::span<const uint8_t> bytes) {
  Writer& section = open_section(field, 0);
  if (auto r = section.write_all(bytes); !r) return r;
  return flush();
}

IoResult<void> CompositeFileWriter::finish() {
  std::vector<uint8_t> table;
  write_vint(offsets_.size(), table);
  uint64_t previous = 0;
  for (const auto& [address, start] : offsets_) {
    // The count never falls, so neither do the starts, and this unsigned difference cannot wrap:
    // starts 0, 10, 10 are stored as 0, 10, 0.
    write_vint(start - previous, table);
    write_u32(address.field, table);
    write_vint(address.idx, table);
    previous = start;
  }
  // The size is taken before these four bytes are appended, so the length does not count itself.
  write_u32(static_cast<uint32_t>(table.size()), table);
  if (auto r = write_all(table); !r) return r;
  if (auto r = writer_.flush(); !r) return r;
  return writer_.finish();
}

IoResult<CompositeFile> CompositeFile::open(const FileSlice& body) {
  const size_t len = body.len();
  if (len < 4) {
    return err(IoError(IoErrorKind::UnexpectedEof, "Composite file corrupted: the body is smaller than 4 bytes (len=" +
                                                       std::to_string(len) + ")."));
  }
  SORVANE_ASSIGN_OR_RETURN(auto tail, body.read_range(len - 4, len));
  const uint32_t table_len = load_u32_le(tail.data());
  // Keeps the subtraction below from wrapping: a 5 byte body leaves 1 byte for the table, so a
  // claim of 2 is refused.
  if (table_len > len - 4) {
    return err(IoError::invalid_data("Composite file corrupted: its table claims " + std::to_string(table_len) +
                                     " bytes but the body holds " + std::to_string(len - 4) + "."));
  }
  const size_t table_start = len - 4 - table_len;
  auto table = body.read_range(table_start, len - 4);
  if (!table) return table.take_err();

  std::span<const uint8_t> cursor = table->bytes();
  auto count = read_vint(cursor);
  if (!count) return count.take_err();
  std::vector<std::pair<SectionAddress, uint64_t>> entries;
  // Each entry takes at least 6 bytes, so a damaged count cannot make this
  // reserve more than the table could hold.
  entries.reserve(std::min<uint64_t>(*count, cursor.size() / 6));
  uint64_t start = 0;
  for (uint64_t i = 0; i < *count; ++i) {
    SORVANE_ASSIGN_OR_RETURN(auto delta, read_vint(cursor));
    SORVANE_ASSIGN_OR_RETURN(auto field, read_u32(cursor));
    SORVANE_ASSIGN_OR_RETURN(auto idx, read_vint(cursor));
    // Comparing with the room left avoids an overflow in `start + delta` and keeps `start` at or
    // below `table_start`. Equality passes, because an empty section may sit at the very end.
    if (delta > table_start - start) {
      return err(IoError::invalid_data("Composite file corrupted: a section starts past the table."));
    }
    start += delta;
    entries.emplace_back(SectionAddress{field, idx}, start);
  }

  SectionMap sections;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint64_t end = i + 1 < entries.size() ? entries[i + 1].second : table_start;
    // Assigning through operator[] is what lets a later duplicate replace the earlier range.
    sections[entries[i].first] = {static_cast<size_t>(entries[i].second), static_cast<size_t>(end)};
  }
  return CompositeFile(body.slice_to(table_start), std::move(sections));
}

std::optional<FileSlice> CompositeFile::section(uint32_t field, uint64_t idx) const {
  const auto it = sections_.find(SectionAddress{field, idx});
  if (it == sections_.end()) return std::nullopt;
  return data_.slice(it->second.first, it->second.second);
}

}  // namespace sorvane
