#pragma once
// The query for the documents whose field holds one exact term, which the
// realms' item lookups are built of.
#include <memory>
#include <string_view>

#include "sorvane/sorvane.h"

namespace realms {

inline std::unique_ptr<sorvane::Query> term_query(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::TermQuery>(sorvane::Term::from_field_text(field, text),
                                              sorvane::RecordOption::Basic);
}

}  // namespace realms
