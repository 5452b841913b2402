// Tokens per second of the analyzers "default" and "stemmed_en" over a real
// English text (the GNU GPL v3 text that every Debian system carries in
// base-files).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "items/item_tokenizers.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace {

// Runs an analyzer over one text again and again and reports tokens and bytes per second. The text
// is read on the first call and kept in a static, so both benchmarks work on the same string and
// file reading stays outside the timed loop.
const std::string& english_text() {
  static const std::string text = [] {
    std::ifstream in("/usr/share/common-licenses/GPL-3");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string t = buffer.str();
    // A missing or empty file leaves t empty; the fallback is 2,000 copies of a 68-byte sentence,
    // 136,000 bytes.
    if (t.empty()) {
      for (int i = 0; i < 2000; ++i) t += "The quick brown fox jumps over the lazy dog while the children ran. ";
    }
    return t;
  }();
  return text;
}

void run(benchmark::State& state, sorvane::Analyzer analyzer) {
  const std::string& text = english_text();
  std::int64_t tokens = 0;
  for (auto _ : state) {
    sorvane::TokenStream& stream = analyzer.token_stream(text);
    while (stream.advance()) {
      benchmark::DoNotOptimize(stream.token().text.data());
      ++tokens;
    }
  }
  // tokens already adds up over the passes, while the byte count is one text's size times the
  // passes.
  state.SetItemsProcessed(tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_DefaultAnalyzer(benchmark::State& state) {
  run(state, *sorvane::TokenizerManager::with_defaults().get("default"));
}
BENCHMARK(BM_DefaultAnalyzer);

void BM_StemmedEnAnalyzer(benchmark::State& state) { run(state, items::stemmed_en_analyzer()); }
BENCHMARK(BM_StemmedEnAnalyzer);

}  // namespace
