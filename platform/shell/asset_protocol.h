#pragma once
// The asset scheme: files from disk for the pages. A page turns an absolute
// path into "asset://localhost/" + the percent-encoded path; the request path
// is that encoded path after one "/". Files outside the scope are refused
// (403), missing ones answered 404. Byte-range requests get 206 answers, on
// which audio and video playback relies.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/asset_scope.h"

namespace platform::shell {

inline constexpr std::string_view kAssetScheme = "asset";

// The longest body one range answer carries; players ask again for the rest.
inline constexpr std::uint64_t kMaxRangeBytes = 4u << 20;

struct AssetReply {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

AssetReply serve_asset(const AssetScope& scope, std::string_view request_path, std::string_view range_header);

std::string percent_decode(std::string_view text);
std::string content_type_for(std::string_view path);

}  // namespace platform::shell
