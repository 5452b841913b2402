/*
 * Builds a curl command line from a request, runs it and turns what curl printed into a reply.
 * curl_request checks a trimmed view of the address before any process starts, then hands the
 * output to read_curl_output, which cuts off the status text and reads the rest as data. Failures
 * come back as ordinary replies: a rejected address or a run that yields no result gives the
 * default CurlReply.
 */
#include "runtime/curl_request.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json.h"

namespace runtime {
namespace {

// Must match the start of the "-w" text in curl_request; if the two differ, no marker is found and
// the status stays "0".
constexpr std::string_view kMarker = "HTTPSTATUS:";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Only `s` is folded to lower case, and only its ASCII letters, so `prefix` must already be lower
// case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Schemes are case-insensitive; curl accepts "HTTP://" as well.
bool fetchable(std::string_view url) {
  return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
}

// Digits with one optional leading "+", at most 65535.
std::optional<std::uint16_t> read_status_code(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so `value` is at most 65535 before the next step and value * 10 +
    // 9 fits in 32 bits; "65736" stops here instead of wrapping to 200 in the cast.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<nlohmann::json> read_body(std::string_view body) {
  if (body.empty()) return std::nullopt;
  if (auto value = sorvane::parse_value(body)) return std::move(value).value();
  if (sorvane::is_valid_utf8(body)) return nlohmann::json(std::string(body));
  return std::nullopt;
}

}  // namespace

CurlReply read_curl_output(std::string_view output) {
  CurlReply reply;
  std::string_view body = output;
  const std::size_t at = output.rfind(kMarker);
  if (at != std::string_view::npos) {
    body = output.substr(0, at);
    const std::string_view status = output.substr(at + kMarker.size());
    // The status is checked whole, before trimming; bad UTF-8 becomes an empty view and so ends as
    // "0".
    const std::string_view trimmed = sorvane::is_valid_utf8(status) ? trim(status) : std::string_view();
    reply.status = trimmed.empty() ? "0" : std::string(trimmed);
  }
  // An empty optional never equals 200, so an unreadable status is no success.
  reply.success = read_status_code(reply.status) == 200;
  reply.data = read_body(body);
  return reply;
}

CurlReply curl_request(const CurlRequest& request) {
  const std::string_view url = trim(request.url);
  if (url.empty() || !fetchable(url)) return {};

  platform::Command command;
  command.program = "curl";
  command.args = {"-sS", "-L", "--max-time", "10"};
  if (request.user_agent && !request.user_agent->empty()) {
    command.args.insert(command.args.end(), {"-A", *request.user_agent});
  }
  if (request.method != "GET") command.args.insert(command.args.end(), {"-X", request.method});
  if (request.body) {
    // Compact JSON never starts with "@", which "--data" would read as a
    // file name.
    command.args.insert(command.args.end(),
                        {"-H", "Content-Type: application/json", "--data", sorvane::write_json_compact(*request.body)});
  }
  command.args.insert(command.args.end(), {"-o", "-", "-w", "HTTPSTATUS:%{http_code}", "--proto", "=http,https",
                                           "--proto-redir", "=http,https", request.url});
  auto run = platform::run_program(command);
  if (!run) return {};
  return read_curl_output(run->out);
}

}  // namespace runtime
