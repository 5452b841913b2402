// Reading u64 column values per codec (single values, batches, range
// filters) and the optional index's rank, select and opening.
//
// A get_val should cost a few nanoseconds (one multiply, one unaligned load,
// a shift and a mask); batches by four should beat single calls; the
// bit-packed range filter should beat the row-by-row scan of the line codecs.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sorvane-columnar/optional_index.h"
#include "sorvane-columnar/optional_index_writer.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/writer.h"

namespace {

using namespace sorvane;
using namespace sorvane::columnar;

constexpr uint32_t kRows = 1 << 20;

// Values shaped so that each list's first codec is the natural one: noisy
// values for bit-packing, a straight line for the linear codecs.
std::vector<uint64_t> values_for(CodecType codec) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> values(kRows);
  for (uint32_t i = 0; i < kRows; ++i) {
    values[i] = codec == CodecType::Bitpacked ? rng() % 100'000 : 1'000'000 + 17 * uint64_t{i} + rng() % 64;
  }
  return values;
}

std::shared_ptr<const ColumnValues<uint64_t>> column_for(CodecType codec) {
  const auto values = values_for(codec);
  std::vector<uint8_t> bytes;
  VecWriter writer(bytes);
  SpanU64Source source(values);
  const CodecType codecs[] = {codec};
  if (!serialize_u64_based_column_values(source, codecs, writer)) std::abort();
  auto column = load_u64_based_column_values<uint64_t>(OwnedBytes::from_vector(std::move(bytes)));
  if (!column) std::abort();
  return *column;
}

void BM_GetVal(benchmark::State& state) {
  const auto column = column_for(static_cast<CodecType>(state.range(0)));
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(column->get_val(i));
    i = (i + 7919) & (kRows - 1);
  }
}
BENCHMARK(BM_GetVal)->Arg(0)->Arg(1)->Arg(2);

void BM_GetVals(benchmark::State& state) {
  const auto column = column_for(static_cast<CodecType>(state.range(0)));
  std::vector<uint32_t> indexes(1024);
  for (uint32_t k = 0; k < indexes.size(); ++k) indexes[k] = (k * 7919u) & (kRows - 1);
  std::vector<uint64_t> out(indexes.size());
  for (auto _ : state) {
    column->get_vals(indexes, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(indexes.size()));
}
BENCHMARK(BM_GetVals)->Arg(0)->Arg(1)->Arg(2);

void BM_RangeFilter(benchmark::State& state) {
  const auto codec = static_cast<CodecType>(state.range(0));
  const auto column = column_for(codec);
  const uint64_t lo = column->min_value() + (column->max_value() - column->min_value()) / 4;
  const uint64_t hi = lo + (column->max_value() - column->min_value()) / 4;
  std::vector<uint32_t> rows;
  for (auto _ : state) {
    rows.clear();
    column->get_row_ids_for_value_range(lo, hi, 0, kRows, rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RangeFilter)->Arg(0)->Arg(1)->Arg(2);

OptionalIndex optional_index(double density) {
  std::mt19937 rng(2);
  std::vector<uint32_t> rows;
  for (uint32_t r = 0; r < kRows; ++r) {
    if (std::uniform_real_distribution<>(0, 1)(rng) < density) rows.push_back(r);
  }
  std::vector<uint8_t> bytes;
  VecWriter writer(bytes);
  if (!serialize_optional_index(rows, kRows, writer)) std::abort();
  auto index = OptionalIndex::open(OwnedBytes::from_vector(std::move(bytes)));
  if (!index) std::abort();
  return *index;
}

// Argument: density in percent (1: sparse blocks, 50: dense blocks).
void BM_OptionalRank(benchmark::State& state) {
  const OptionalIndex index = optional_index(state.range(0) / 100.0);
  uint32_t row = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.rank_of_row(row));
    row = (row + 7919) & (kRows - 1);
  }
}
BENCHMARK(BM_OptionalRank)->Arg(1)->Arg(50);

void BM_OptionalSelectAll(benchmark::State& state) {
  const OptionalIndex index = optional_index(state.range(0) / 100.0);
  for (auto _ : state) {
    SelectCursor cursor = index.select_cursor();
    for (uint32_t rank = 0; rank < index.num_non_nulls(); ++rank) benchmark::DoNotOptimize(cursor.select(rank));
  }
  state.SetItemsProcessed(state.iterations() * index.num_non_nulls());
}
BENCHMARK(BM_OptionalSelectAll)->Arg(1)->Arg(50);

// Opening an optional index whose row count spans every block (2^32 - 1
// rows, a few of them non-null): the block table is built whole on open, so
// this measures its 65,536 entries being laid out.
void BM_OptionalOpenAllBlocks(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  VecWriter writer(bytes);
  if (!serialize_optional_index(std::vector<uint32_t>{0, 70000, 4000000000u}, UINT32_MAX, writer)) std::abort();
  const OwnedBytes owned = OwnedBytes::from_vector(std::move(bytes));
  for (auto _ : state) {
    auto index = OptionalIndex::open(owned);
    if (!index) std::abort();
    benchmark::DoNotOptimize(index->num_non_nulls());
  }
}
BENCHMARK(BM_OptionalOpenAllBlocks);

}  // namespace
