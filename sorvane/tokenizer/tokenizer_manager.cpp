/*
 * Keeps named analyzers in one map behind a reader-writer lock: registration takes it exclusively,
 * lookups share it and copy the entry out.
 */
#include "sorvane/tokenizer/tokenizer_manager.h"

#include <mutex>

#include "sorvane/tokenizer/filters.h"
#include "sorvane/tokenizer/tokenizers.h"

namespace sorvane {

// The methods dereference registry_ without a null check, so it is allocated here.
TokenizerManager::TokenizerManager() : registry_(std::make_shared<Registry>()) {}

TokenizerManager TokenizerManager::with_defaults() {
  TokenizerManager manager;
  manager.register_tokenizer("raw", Analyzer::build(RawTokenizer{}));
  manager.register_tokenizer("default", Analyzer::build(SimpleTokenizer{}, LengthLimitFilter{40}, LowerCaser{}));
  manager.register_tokenizer("en_stem", Analyzer::build(SimpleTokenizer{}, LengthLimitFilter{40}, LowerCaser{},
                                                        Stemmer(StemmerLanguage::English)));
  manager.register_tokenizer("whitespace", Analyzer::build(WhitespaceTokenizer{}));
  return manager;
}

// Can be const because it changes the shared Registry, not the pointer to it.
void TokenizerManager::register_tokenizer(std::string_view name, Analyzer analyzer) const {
  std::unique_lock guard(registry_->lock);
  registry_->analyzers.insert_or_assign(std::string(name), std::move(analyzer));
}

std::optional<Analyzer> TokenizerManager::get(std::string_view name) const {
  std::shared_lock guard(registry_->lock);
  // The map has no transparent hash, so the view must become a std::string key.
  auto it = registry_->analyzers.find(std::string(name));
  if (it == registry_->analyzers.end()) return std::nullopt;
  // The result is built before the guard unlocks, so a concurrent replacement cannot destroy the
  // entry mid-copy.
  return it->second;
}

}  // namespace sorvane
