#pragma once
// One-shot HTTP requests through the system's curl tool, for small replies
// that are JSON or short text (currency conversion, favicon look-ups).
//
// curl runs from the PATH with an argument vector (no shell):
//
//   -sS -L --max-time 10 [-A <agent>] [-X <method>]
//   [-H "Content-Type: application/json" --data <body as compact JSON>]
//   -o - -w HTTPSTATUS:%{http_code} --proto =http,https --proto-redir =http,https <url>
//
// "-A" only with a non-empty agent, "-X" only for a method other than GET.
// curl writes the body and then the marker with the status code, so the
// output is split at the LAST "HTTPSTATUS:" (a body may contain the text).
//
// Only http and https addresses are fetched, also across redirects: the
// address is typed or copied text in some callers, and anything else (another
// scheme, an argument that curl would read as an option) gives status "0"
// without running curl.
//
// Blocks until curl exits (curl's own 10 s limit bounds it). Keeps no state;
// any thread. Logs nothing: callers log with their own tags.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace runtime {

struct CurlRequest {
  std::string url;                             // passed to curl unchanged
  std::optional<std::string> user_agent = {};  // sent when present and not empty
  std::string method = "GET";
  std::optional<nlohmann::json> body = {};  // sent as JSON when present
};

struct CurlReply {
  // The status code as curl reported it, trimmed; "0" when missing or not
  // readable, "000" when no response came (network failure, time limit).
  std::string status = "0";
  // The body as JSON; a body that is not JSON but valid UTF-8 as a JSON
  // string; none for an empty body or one that is not UTF-8.
  std::optional<nlohmann::json> data = {};
  // Exactly when the status reads as the number 200 ("+200", "0200" too).
  bool success = false;

  bool operator==(const CurlReply&) const = default;
};

CurlReply curl_request(const CurlRequest& request);

// The reply read from curl's standard output (exposed for tests).
CurlReply read_curl_output(std::string_view output);

}  // namespace runtime
