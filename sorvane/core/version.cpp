/*
 * Turns a version, or the reason an index cannot be read, into text, and holds this engine's own
 * version record. Both texts of an Incompatibility branch on the same variant, and the debug text
 * of an index mismatch embeds the debug text of its two versions.
 */
#include "sorvane/core/version.h"

#include "sorvane-common/debug_text.h"

namespace sorvane {

std::string Version::debug() const {
  return "Version { major: " + std::to_string(major) + ", minor: " + std::to_string(minor) +
         ", patch: " + std::to_string(patch) + ", index_format_version: " + std::to_string(index_format_version) + " }";
}

const Version& engine_version() {
  // Built on the first call, and only once even if threads race to it; callers share this one
  // object.
  static const Version version{0, 25, 0, kIndexFormatVersion};
  return version;
}

std::string Incompatibility::display() const {
  if (const auto* c = std::get_if<CompressionMismatch>(&reason)) {
    return "Library was compiled with " + c->library_compression_format + " compression, index was compressed with " +
           c->index_compression_format + ". Change the feature flag to " + c->index_compression_format +
           " and rebuild the library";
  }
  // With two alternatives this must be the other one; were a third added, std::get would throw
  // here.
  const auto& m = std::get<IndexMismatch>(reason);
  const Version& index = m.index_version;
  // The advice drops the patch number: an index from 0.14.2 with format 3 gives "index format 3
  // (e.g. 0.14.x)".
  return "Library version: " + std::to_string(m.library_version.index_format_version) +
         ", index version: " + std::to_string(index.index_format_version) +
         ". Change sorvane to a version compatible with index format " + std::to_string(index.index_format_version) +
         " (e.g. " + std::to_string(index.major) + "." + std::to_string(index.minor) + ".x) and rebuild your project.";
}

std::string Incompatibility::debug() const {
  if (const auto* c = std::get_if<CompressionMismatch>(&reason)) {
    return "CompressionMismatch { library_compression_format: " + debug_quoted(c->library_compression_format) +
           ", index_compression_format: " + debug_quoted(c->index_compression_format) + " }";
  }
  const auto& m = std::get<IndexMismatch>(reason);
  return "IndexMismatch { library_version: " + m.library_version.debug() +
         ", index_version: " + m.index_version.debug() + " }";
}

}  // namespace sorvane
