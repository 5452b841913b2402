// One term's postings (blocks with skip data and frequencies) and positions.
// Input: u32 LE document frequency, u8 field record option, u8 requested
// record option, u32 LE postings length L, L postings bytes, then the
// positions bytes. Documents are walked one by one with their positions,
// then again by seeks and block by block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sorvane/postings/segment_postings.h"

namespace {

std::optional<sorvane::SegmentPostings> open(std::uint32_t doc_freq, sorvane::RecordOption field,
                                             sorvane::RecordOption requested, const sorvane::OwnedBytes& postings,
                                             const sorvane::OwnedBytes& positions) {
  auto block = sorvane::BlockSegmentPostings::open(doc_freq, postings, field, requested);
  if (!block) return std::nullopt;
  std::optional<sorvane::PositionReader> reader;
  if (requested == sorvane::RecordOption::WithFreqsAndPositions) {
    auto opened = sorvane::PositionReader::open(positions);
    if (!opened) return std::nullopt;
    reader.emplace(std::move(*opened));
  }
  return sorvane::SegmentPostings(std::move(*block), std::move(reader));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputCursor in(data, size);
  // Documents beyond what the bytes could hold only make the walk long.
  const std::uint32_t doc_freq = in.take<std::uint32_t>() % (8 * size + 256);
  const auto field = static_cast<sorvane::RecordOption>(in.take<std::uint8_t>() % 3);
  const auto requested = static_cast<sorvane::RecordOption>(in.take<std::uint8_t>() % 3);
  const auto postings = fuzz::owned(in.take_bytes(in.take<std::uint32_t>()));
  const auto positions = fuzz::owned(in.rest());

  std::vector<std::uint32_t> out;
  if (auto walk = open(doc_freq, field, requested, postings, positions)) {
    for (sorvane::DocId doc = walk->doc(); doc != sorvane::TERMINATED; doc = walk->advance()) {
      (void)walk->term_freq();
      out.clear();
      (void)walk->load_positions(0, out);
    }
  }
  if (auto seeks = open(doc_freq, field, requested, postings, positions)) {
    for (sorvane::DocId target = 3; seeks->seek(target) != sorvane::TERMINATED; target = seeks->doc() + 97) {
      out.clear();
      (void)seeks->load_positions(0, out);
    }
  }
  if (auto blocks = open(doc_freq, field, requested, postings, positions)) {
    auto& block = blocks->block_cursor();
    for (int n = 0; n < 100000 && !block.docs().empty(); ++n) {
      (void)block.freqs();
      block.advance();
    }
  }
  return 0;
}
