/*
 * Picks the cheapest codec for a u64 sequence and writes its tag and payload. One pass feeds the
 * stats and all candidate estimators, and the chosen estimator encodes from a second pass.
 */
#include "sorvane-columnar/u64_based.h"

#include <vector>

namespace sorvane::columnar {

// Success also means that the tag byte exists, so the loader can slice it off.
IoResult<CodecType> read_codec_type(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes[0] > 2) return err(IoError::invalid_data("Failed to read codec type"));
  return static_cast<CodecType>(bytes[0]);
}

std::optional<size_t> choose_codec(std::span<const std::optional<uint64_t>> estimates) {
  std::optional<size_t> chosen;
  for (size_t i = 0; i < estimates.size(); ++i) {
    if (!estimates[i]) continue;
    // The strict comparison keeps the earlier codec on a tie: estimates of none, 40 and 40 choose
    // index 1.
    if (!chosen || *estimates[i] < *estimates[*chosen]) chosen = i;
  }
  return chosen;
}

IoResult<void> serialize_u64_based_column_values(const U64ValuesSource& values, std::span<const CodecType> codecs,
                                                 Writer& out) {
  std::vector<std::unique_ptr<ColumnCodecEstimator>> estimators;
  for (CodecType codec : codecs) estimators.push_back(make_estimator(codec));
  StatsCollector stats_collector;
  {
    auto it = values.iter();
    while (auto value = it->next()) {
      stats_collector.collect(*value);
      for (auto& estimator : estimators) estimator->collect(*value);
    }
  }
  // Must precede estimate: the blockwise estimator counts its last partial block here, and the
  // linear one settles its line.
  for (auto& estimator : estimators) estimator->finalize();
  const ColumnStats stats = stats_collector.stats();

  std::vector<std::optional<uint64_t>> estimates;
  for (auto& estimator : estimators) estimates.push_back(estimator->estimate(stats));
  const auto chosen = choose_codec(estimates);
  if (!chosen) return err(IoError::invalid_data("No available applicable codec."));
  const uint8_t tag = static_cast<uint8_t>(codecs[*chosen]);
  if (auto r = out.write_all(std::span<const uint8_t>(&tag, 1)); !r) return r;
  // The second pass must repeat the same values in the same order, because the stats and the
  // fitted line come from the first.
  auto it = values.iter();
  return estimators[*chosen]->serialize(stats, *it, out);
}

}  // namespace sorvane::columnar
