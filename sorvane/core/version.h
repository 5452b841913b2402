#pragma once
// The engine's version and the index formats it can read.
//
// Every file the engine writes names the engine release and the index
// format version in its footer. Files of format versions 4 to 7 can be read;
// anything else is an Incompatibility.

#include <cstdint>
#include <string>
#include <variant>

namespace sorvane {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t index_format_version = 0;

  friend bool operator==(const Version&, const Version&) = default;
  // Version { major: 0, minor: 25, patch: 0, index_format_version: 7 }
  std::string debug() const;
};

inline constexpr uint32_t kIndexFormatVersion = 7;
inline constexpr uint32_t kIndexFormatOldestSupportedVersion = 4;

// This engine: 0.25.0, index format 7.
const Version& engine_version();

// Why an index cannot be read by this engine.
struct Incompatibility {
  struct CompressionMismatch {
    std::string library_compression_format;
    std::string index_compression_format;
  };
  struct IndexMismatch {
    Version library_version;
    Version index_version;
  };
  std::variant<CompressionMismatch, IndexMismatch> reason;

  static Incompatibility index_mismatch(Version library, Version index) { return {IndexMismatch{library, index}}; }
  // "Library version: 7, index version: 3. Change sorvane to a version
  // compatible with index format 3 (e.g. 0.14.x) and rebuild your project."
  std::string display() const;
  std::string debug() const;
};

}  // namespace sorvane
