#pragma once
// Writing and opening stored u64 sequences: codec tag byte + payload.
//
// serialize_u64_based_column_values runs every candidate estimator over one
// pass of the values, keeps the first codec with the smallest estimate (a
// later codec wins only when strictly smaller; inapplicable ones are
// skipped), writes its tag and then its payload from a second pass.
// Column values use {Bitpacked, BlockwiseLinear}; the start offsets of
// multivalued column indexes use {Bitpacked, Linear}.
//
// load_u64_based_column_values<T> opens the reader of the stored codec,
// typed through MonotonicMapping<T>.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "sorvane-columnar/u64_codec_estimators.h"
#include "sorvane-columnar/u64_codecs.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/writer.h"

namespace sorvane::columnar {

inline constexpr CodecType kColumnValuesCodecs[] = {CodecType::Bitpacked, CodecType::BlockwiseLinear};
inline constexpr CodecType kStartOffsetsCodecs[] = {CodecType::Bitpacked, CodecType::Linear};

// Index of the first smallest present estimate, or none when no codec applies.
std::optional<size_t> choose_codec(std::span<const std::optional<uint64_t>> estimates);

IoResult<void> serialize_u64_based_column_values(const U64ValuesSource& values, std::span<const CodecType> codecs,
                                                 Writer& out);

// Reads the codec tag: "Failed to read codec type" when missing or unknown.
IoResult<CodecType> read_codec_type(std::span<const uint8_t> bytes);

template <class T>
IoResult<std::shared_ptr<const ColumnValues<T>>> load_u64_based_column_values(OwnedBytes bytes) {
  auto codec = read_codec_type(bytes.bytes());
  if (!codec) return err(codec.error());
  OwnedBytes payload = bytes.slice(1, bytes.len());
  switch (*codec) {
    case CodecType::Bitpacked: {
      auto opened = BitpackedCodec::open(std::move(payload));
      if (!opened) return err(opened.error());
      return std::shared_ptr<const ColumnValues<T>>(std::make_shared<BitpackedReader<T>>(std::move(*opened)));
    }
    case CodecType::Linear: {
      auto opened = LinearCodec::open(std::move(payload));
      if (!opened) return err(opened.error());
      return std::shared_ptr<const ColumnValues<T>>(std::make_shared<LinearReader<T>>(std::move(*opened)));
    }
    case CodecType::BlockwiseLinear: {
      auto opened = BlockwiseLinearCodec::open(std::move(payload));
      if (!opened) return err(opened.error());
      return std::shared_ptr<const ColumnValues<T>>(std::make_shared<BlockwiseLinearReader<T>>(std::move(*opened)));
    }
  }
  return err(IoError::invalid_data("Failed to read codec type"));
}

}  // namespace sorvane::columnar
