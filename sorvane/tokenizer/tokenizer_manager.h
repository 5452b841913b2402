#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sorvane/tokenizer/analyzer.h"

namespace sorvane {

// A registry of named analyzers. Copies share one map behind a read-write
// lock, so a registration is seen by every holder. `get` hands out a clone;
// analyzers are never lent by reference.
//
// An index owns two: one for indexed text fields and one for text fast
// fields, both starting from `TokenizerManager::with_defaults()`.
class TokenizerManager {
 public:
  // An empty registry.
  TokenizerManager();

  // A new registry holding the built-in analyzers:
  //   "raw"        the whole text as one token
  //   "default"    simple tokenizer, length limit 40, lower-case
  //   "en_stem"    as "default", then the English Snowball stemmer
  //   "whitespace" split at ASCII white space only
  static TokenizerManager with_defaults();

  // Registers `analyzer` under `name`, replacing (and dropping) any
  // analyzer registered under that name before.
  void register_tokenizer(std::string_view name, Analyzer analyzer) const;

  // A clone of the analyzer registered under exactly `name`.
  std::optional<Analyzer> get(std::string_view name) const;

 private:
  struct Registry {
    mutable std::shared_mutex lock;
    std::unordered_map<std::string, Analyzer> analyzers;
  };
  std::shared_ptr<Registry> registry_;
};

}  // namespace sorvane
