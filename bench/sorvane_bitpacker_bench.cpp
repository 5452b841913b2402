// Bit-packed reads: single values (one unaligned 8-byte load each) and the
// range filter (32 values decoded per step) against a one-by-one scan.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "sorvane-bitpacker/bit_packer.h"
#include "sorvane-bitpacker/bit_unpacker.h"

namespace {

// Packs 65,536 random values at a chosen bit width and times reading them back through the
// unpacker. The data is built before each timed loop from a fixed seed, so at equal widths the two
// range benchmarks filter identical bytes and their item rates compare directly.
constexpr uint32_t kCount = 1 << 16;

std::vector<uint8_t> stream(uint8_t num_bits) {
  std::mt19937_64 rng(3);
  // Shifting a 64-bit value by 64 is undefined in C++, so the full width takes its all-ones mask
  // separately; 7 bits gives 127.
  const uint64_t mask = num_bits == 64 ? ~0ull : (1ull << num_bits) - 1;
  std::vector<uint8_t> out;
  sorvane::BitPacker packer;
  for (uint32_t i = 0; i < kCount; ++i) packer.write(rng() & mask, num_bits, out);
  packer.close(out);
  return out;
}

void BM_BitUnpackerGet(benchmark::State& state) {
  const auto bits = static_cast<uint8_t>(state.range(0));
  const auto data = stream(bits);
  const sorvane::BitUnpacker unpacker(bits);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kCount; ++i) sum += unpacker.get(i, data);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BitUnpackerGet)->Arg(7)->Arg(17)->Arg(32)->Arg(56)->Arg(64);

void BM_RangeFilter(benchmark::State& state) {
  const auto bits = static_cast<uint8_t>(state.range(0));
  const auto data = stream(bits);
  const sorvane::BitUnpacker unpacker(bits);
  const uint64_t mask = (1ull << bits) - 1;
  std::vector<uint32_t> out;
  for (auto _ : state) {
    // Row 3 is not a multiple of 32, so the filter begins away from a 32-value boundary. At 7 bits
    // the bounds are 127 / 4 = 31 and 127 / 2 = 63.
    unpacker.get_ids_for_value_range(mask / 4, mask / 2, 3, kCount, data, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RangeFilter)->Arg(7)->Arg(17)->Arg(32);

void BM_RangeFilterScalarScan(benchmark::State& state) {
  const auto bits = static_cast<uint8_t>(state.range(0));
  const auto data = stream(bits);
  const sorvane::BitUnpacker unpacker(bits);
  const uint64_t mask = (1ull << bits) - 1;
  const uint64_t lo = mask / 4, hi = mask / 2;
  std::vector<uint32_t> out;
  for (auto _ : state) {
    out.clear();
    for (uint32_t p = 3; p < kCount; ++p) {
      const uint64_t v = unpacker.get(p, data);
      // Both ends count as matches, so at 7 bits 33 of the 128 possible values pass, about a
      // quarter.
      if (lo <= v && v <= hi) out.push_back(p);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RangeFilterScalarScan)->Arg(7)->Arg(17)->Arg(32);

}  // namespace
