// The SSTable: the first byte picks the value kind (void, byte ranges), the
// rest is the table. Every key is streamed with its value, a bounded range
// is streamed, and ordinals are turned back into keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "sorvane-sstable/sstable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = data[0] & 1 ? sorvane::SSTableValueKind::Range : sorvane::SSTableValueKind::Void;
  auto table = sorvane::SSTable::open(fuzz::slice({data + 1, size - 1}), kind);
  if (!table) return 0;
  fuzz::KeptKeys keys(64 * 1024);
  std::uint64_t streamed = 0;
  if (auto stream = table->stream()) {
    for (; streamed < 20000; ++streamed) {
      auto more = stream->advance();
      if (!more || !*more) break;
      keys.offer(stream->key());
      (void)stream->value();
      (void)stream->term_ord();
    }
  }
  if (keys.size() >= 2) {
    if (auto stream = table->stream_range(sorvane::FstBound::excluded(keys[keys.size() / 3]),
                                          sorvane::FstBound::included(keys[keys.size() / 2]))) {
      for (std::size_t n = 0; n < 20000; ++n) {
        auto more = stream->advance();
        if (!more || !*more) break;
      }
    }
  }
  std::string text;
  for (std::uint64_t ord = 0; ord < streamed + 2; ord += 1 + streamed / 32) (void)table->ord_to_str(ord, text);
  return 0;
}
