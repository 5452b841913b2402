#pragma once

#include "sorvane/sorvane_fwd.h"

namespace items {

// The item index's own analyzers:
//   "exact_en"   simple tokenizer and lower-casing; no length limit, no stop
//                words; positions 0, 1, 2, ... over all tokens.
//   "stemmed_en" as "exact_en", then stop words dropped, irregular forms
//                replaced (items/word_lists.h) and the English Snowball
//                stemmer; positions count only the kept tokens, without gaps.
// Offsets stay those of the tokenizer's tokens.
sorvane::Analyzer exact_en_analyzer();
sorvane::Analyzer stemmed_en_analyzer();

// Registers "stemmed_en", then "exact_en", in the text-field registry of an
// item or realm index, before any document is added or any search runs.
void register_item_tokenizers(const sorvane::TokenizerManager& text_registry);

}  // namespace items
