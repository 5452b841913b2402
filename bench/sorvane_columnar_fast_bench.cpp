// The ".fast" file: batch reads through the fast-field openers the way the
// search collectors use them, and serialisation time per column kind.
//
// A batch of 64 ascending doc ids through a first-or-default column should
// cost a few nanoseconds per row; opening a segment's readers reads only
// the tail and the directory index; serialising a column of a million rows
// should take milliseconds, not seconds.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sorvane-columnar/columnar_writer.h"
#include "sorvane/fastfield/fast_field_readers.h"

namespace {

using namespace sorvane;
using namespace sorvane::columnar;

// Times reads from one in-memory columnar segment and, separately, the serialising of single
// columns. The read benchmarks share a segment that is written, serialised and opened once, and
// the batch ones walk the same list of doc ids, so their rates differ by column and access path
// rather than by data. The serialising benchmark fills its own writer before the clock starts.
// Fixed seeds keep the generated values the same from run to run, and a failed set-up aborts the
// process.
constexpr uint32_t kRows = 200'000;

// The field names here must match the column names recorded in item_segment, since the readers are
// opened with this schema and queried by those names.
Schema bench_schema() {
  SchemaBuilder builder;
  TextOptions text;
  text.fast = FastFieldTextOptions::is_enabled(true);
  (void)builder.add_field({"kind", FieldType::text(text)});
  (void)builder.add_field({"usage", FieldType::i64(NumericOptions{true, false, true, true, false})});
  (void)builder.add_field({"last_modified", FieldType::i64(NumericOptions{true, false, true, true, false})});
  return std::move(builder).build();
}

// An item-index-like segment: every row has a kind, a quarter have usage,
// every row a modification time.
const FastFieldReaders& item_segment() {
  // The static is initialised on the first call, so the cost of writing 200,000 rows is paid once,
  // in the set-up of whichever read benchmark runs first. The returned reference stays valid for
  // the rest of the process.
  static const FastFieldReaders readers = [] {
    std::mt19937_64 rng(7);
    ColumnarWriter writer;
    // Both numeric columns are pinned to I64 to agree with the schema's signed fields; the values
    // recorded below are never negative, so they alone would not show that the columns are signed.
    writer.force_numerical_type("usage", NumericalType::I64);
    writer.force_numerical_type("last_modified", NumericalType::I64);
    writer.declare_column("kind", ColumnType::Str, false);
    const char* kinds[] = {"File", "dir", "Application", "Menu Item"};
    for (uint32_t row = 0; row < kRows; ++row) {
      writer.record_str(row, "kind", kinds[rng() % 4]);
      if (rng() % 4 == 0)
        writer.record_numerical(row, "usage", NumericalValue::from_i64(static_cast<int64_t>(rng() % 50)));
      writer.record_numerical(row, "last_modified",
                              NumericalValue::from_i64(1'700'000'000 + static_cast<int64_t>(rng() % 10'000'000)));
    }
    std::vector<uint8_t> bytes;
    VecWriter sink(bytes);
    if (!writer.serialize(kRows, sink)) std::abort();
    auto opened =
        FastFieldReaders::open(FileSlice::from_bytes(OwnedBytes::from_vector(std::move(bytes))), bench_schema());
    if (!opened) std::abort();
    return *opened;
  }();
  return readers;
}

// Batches of 64 ascending doc ids with gaps, as a scorer hands them out.
std::vector<std::vector<uint32_t>> doc_batches() {
  std::mt19937_64 rng(3);
  std::vector<std::vector<uint32_t>> batches;
  uint32_t doc = 0;
  while (true) {
    std::vector<uint32_t> batch;
    for (int k = 0; k < 64; ++k) {
      // Steps of 1 to 8 keep the ids strictly ascending, with a mean gap of 4.5, so about 44,000
      // of the 200,000 rows are visited, in roughly 690 batches. Row 0 is never asked for.
      doc += 1 + static_cast<uint32_t>(rng() % 8);
      // Running past the last row drops the batch being filled, so each returned batch holds
      // exactly 64 ids and the callers' 64-element output buffers fit.
      if (doc >= kRows) return batches;
      batch.push_back(doc);
    }
    batches.push_back(std::move(batch));
  }
}

void BM_SignedColumnBatch(benchmark::State& state) {
  const auto& readers = item_segment();
  const char* field = state.range(0) == 0 ? "usage" : "last_modified";
  auto column = open_fast_field_u64_column(readers, field);
  if (!column) std::abort();
  // Rows without a value read as 0. That happens for about three quarters of the rows of "usage"
  // and for none of "last_modified", so the two arguments compare an optional column with a full
  // one.
  const FirstOrDefaultColumn<int64_t> values(*column, 0);
  const auto batches = doc_batches();
  std::vector<int64_t> out(64);
  size_t rows = 0;
  for (auto _ : state) {
    for (const auto& batch : batches) {
      // The output span is cut to the batch's length so that ids and results pair up one to one.
      values.get_vals(batch, std::span(out.data(), batch.size()));
      benchmark::DoNotOptimize(out.data());
      rows += batch.size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  state.SetLabel(field);
}
BENCHMARK(BM_SignedColumnBatch)->Arg(0)->Arg(1);

void BM_SortColumnBatch(benchmark::State& state) {
  const auto& readers = item_segment();
  // This is the column that BM_SignedColumnBatch reads with argument 0, over the same batches but
  // as u64 values, so the two results compare the two ways of opening it.
  auto column = fast_field_column_by_name(readers, "usage", 1);
  if (!column) std::abort();
  const auto batches = doc_batches();
  std::vector<uint64_t> out(64);
  size_t rows = 0;
  for (auto _ : state) {
    for (const auto& batch : batches) {
      (*column)->get_vals(batch, std::span(out.data(), batch.size()));
      benchmark::DoNotOptimize(out.data());
      rows += batch.size();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
}
BENCHMARK(BM_SortColumnBatch);

void BM_TextColumnFirstOrdinal(benchmark::State& state) {
  const auto& readers = item_segment();
  auto kind = fast_field_typed_column(readers, "kind");
  // Two checks are needed: the open itself can fail, or it can succeed and hold no column.
  if (!kind || !*kind) std::abort();
  const auto batches = doc_batches();
  size_t rows = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& batch : batches) {
      // Ordinals are fetched one doc at a time, not in batches. The segment records a kind for
      // every row, so the fallback 0 only unwraps the optional. The sum gives the compiler a
      // result it must keep.
      for (uint32_t doc : batch) sum += (*kind)->term_ord_column.first(doc).value_or(0);
      rows += batch.size();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
}
BENCHMARK(BM_TextColumnFirstOrdinal);

void BM_OpenReadersAndColumns(benchmark::State& state) {
  const auto& readers = item_segment();
  // Reuses the file handle beneath the already opened readers, so the timed loop measures opening
  // alone, without serialising the segment again.
  const FileSlice file =
      readers.columnar().column_data().file() ? FileSlice(readers.columnar().column_data().file()) : FileSlice::empty();
  for (auto _ : state) {
    auto opened = FastFieldReaders::open(file, readers.schema());
    auto usage = open_fast_field_u64_column(*opened, "usage");
    auto kind = fast_field_typed_column(*opened, "kind");
    benchmark::DoNotOptimize(usage.ok() && kind.ok());
  }
}
BENCHMARK(BM_OpenReadersAndColumns);

// Serialisation of one column of 1M rows, by kind: 0 U64 full, 1 I64
// optional (one row in four), 2 Str of 1,000 distinct texts, 3 U64
// multivalued (0-3 values), 4 IP addresses.
void BM_SerializeColumn(benchmark::State& state) {
  constexpr uint32_t kSerializeRows = 1'000'000;
  const int64_t kind = state.range(0);
  std::mt19937_64 rng(11);
  // The writer is filled once, outside the timed loop, and each iteration serialises the same
  // recorded rows again; recording is therefore not part of the measured time.
  ColumnarWriter writer;
  for (uint32_t row = 0; row < kSerializeRows; ++row) {
    switch (kind) {
      case 0: writer.record_numerical(row, "c", NumericalValue::from_u64(rng() % 100'000)); break;
      case 1:
        if (rng() % 4 == 0)
          writer.record_numerical(row, "c", NumericalValue::from_i64(static_cast<int64_t>(rng() % 1000) - 500));
        break;
      case 2: writer.record_str(row, "c", "text" + std::to_string(rng() % 1000)); break;
      case 3:
        // The count is drawn once per row and averages 1.5, giving about 1.5 million values; a
        // draw of 0 leaves the row empty. The item rate still counts rows, not values.
        for (uint64_t k = rng() % 4; k > 0; --k)
          writer.record_numerical(row, "c", NumericalValue::from_u64(rng() % 1000));
        break;
      case 4: {
        Ipv6Addr ip{};
        // Ten zero bytes followed by two 0xFF bytes form the IPv4-mapped IPv6 prefix, with the
        // IPv4 address in the last four bytes. Only two of those vary, so a million rows share at
        // most 65,536 distinct addresses.
        ip[10] = ip[11] = 0xFF;
        ip[12] = 192;
        ip[13] = 168;
        ip[14] = static_cast<uint8_t>(rng());
        ip[15] = static_cast<uint8_t>(rng());
        writer.record_ip_addr(row, "c", ip);
        break;
      }
    }
  }
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so iterations after the first write into memory that
    // is already allocated.
    bytes.clear();
    VecWriter sink(bytes);
    if (!writer.serialize(kSerializeRows, sink)) std::abort();
    benchmark::DoNotOptimize(bytes.data());
  }
  // Indexed by the benchmark argument: the order must follow the switch above, and a new case
  // needs a label here as well as a wider DenseRange.
  static const char* labels[] = {"u64 full", "i64 optional", "str 1000 terms", "u64 multivalued", "ip"};
  state.SetLabel(labels[kind]);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSerializeRows);
}
BENCHMARK(BM_SerializeColumn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
