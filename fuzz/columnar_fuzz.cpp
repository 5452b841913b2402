// The columnar ".fast" file (body without the footer): its directory, then
// every column it lists opened (column index and values) and read row by
// row; dictionary columns also turn their ordinals back into terms.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sorvane-columnar/columnar_reader.h"
#include "sorvane-columnar/dynamic_column.h"

namespace {

constexpr std::uint32_t kMaxRows = 4096;

template <class T>
void read_rows(const sorvane::columnar::Column<T>& column, std::uint32_t rows) {
  std::vector<T> values;
  for (std::uint32_t row = 0; row < rows; ++row) {
    (void)column.index.has_value(row);
    (void)column.first(row);
    values.clear();
    column.values_for_row(row, values);
  }
  (void)column.values->min_value();
  (void)column.values->max_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = sorvane::columnar::ColumnarReader::open(fuzz::slice({data, size}));
  if (!reader) return 0;
  const std::uint32_t rows = std::min((*reader)->num_rows(), kMaxRows);

  // Directory keys are the column name, a zero byte and the type's code.
  std::set<std::string> names;
  if (auto stream = (*reader)->directory().stream()) {
    for (int n = 0; n < 1000; ++n) {
      auto more = stream->advance();
      if (!more || !*more) break;
      const std::string key(reinterpret_cast<const char*>(stream->key().data()), stream->key().size());
      names.insert(key.substr(0, key.find('\0')));
    }
  }
  for (const auto& name : names) {
    auto handles = (*reader)->read_columns(name);
    if (!handles) continue;
    for (const auto& handle : *handles) {
      auto column = sorvane::columnar::open_dynamic_column(handle);
      if (!column) continue;
      std::visit(
          [rows](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_base_of_v<sorvane::columnar::DictionaryColumn, C>) {
              read_rows(c.term_ord_column, rows);
              std::string text;
              for (std::uint64_t ord = 0; ord < c.num_terms() && ord < 1000; ++ord) (void)c.ord_to_str(ord, text);
            } else {
              read_rows(c, rows);
            }
          },
          *column);
    }
  }
  return 0;
}
