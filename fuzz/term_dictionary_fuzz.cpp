// A field's term dictionary section (FST, term info store and type word):
// every term streamed with its term info, looked up again by key and by
// ordinal, and a bounded range.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sorvane/termdict/term_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dict = sorvane::TermDictionary::open(fuzz::slice({data, size}));
  if (!dict) return 0;
  std::vector<std::vector<std::uint8_t>> keys;
  auto stream = dict->range().into_stream();
  while (keys.size() < 10000 && stream.advance()) {
    keys.emplace_back(stream.key().begin(), stream.key().end());
    (void)stream.value();
  }
  for (const auto& key : keys) {
    (void)dict->get(key);
    if (auto ord = dict->term_ord(key); ord && *ord < dict->num_terms()) (void)dict->term_info_from_ord(*ord);
  }
  if (keys.size() >= 2) {
    auto range = dict->range().gt(keys.front()).le(keys.back()).into_stream();
    for (std::size_t n = 0; n < 10000 && range.advance(); ++n) {
    }
  }
  return 0;
}
