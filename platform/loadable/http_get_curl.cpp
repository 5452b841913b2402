/*
 * Fetches a URL with a blocking libcurl transfer and hands the function out through one exported
 * table. While curl_get waits, libcurl calls on_data for each piece of the body, and both share a
 * Transfer on curl_get's stack. An HTTP error status still comes back as a reply; only a failed or
 * oversized transfer is an error.
 */
#include <curl/curl.h>

#include <mutex>

#include "platform/shell/plugins/http_get.h"

namespace platform::shell::plugins {
namespace {

struct Transfer {
  const HttpGetOptions* options;
  CURL* curl;
  HttpReply reply;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // Checked before appending, so the body never exceeds max_size: with a limit of 1000 and 900
  // held, 100 more bytes pass and 101 do not.
  if (transfer.reply.body.size() + length > transfer.options->max_size) {
    transfer.too_large = true;
    return 0;  // ends the transfer
  }
  transfer.reply.body.append(data, length);
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // Progress is reported for 2xx answers only, so the body of an error page does not count.
  if (transfer.options->on_chunk && status >= 200 && status < 300) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::optional<std::uint64_t> content_length;
    // libcurl gives -1 when the length is unknown; the callback then gets an empty optional.
    if (announced >= 0) content_length = static_cast<std::uint64_t>(announced);
    transfer.options->on_chunk(length, content_length);
  }
  return length;
}

sorvane::Result<HttpReply> curl_get(const std::string& url, const HttpGetOptions& options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return sorvane::err("cannot start a transfer");
  Transfer transfer{&options, curl, {}, false};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first URL may be plain http, but a redirect is followed only to https.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
  curl_easy_cleanup(curl);
  // Tested before the code, because the abort from on_data would otherwise surface as libcurl's
  // general write error.
  if (transfer.too_large) return sorvane::err("the download is larger than allowed");
  if (code != CURLE_OK) return sorvane::err(std::string(error[0] ? error : curl_easy_strerror(code)));
  return std::move(transfer.reply);
}

}  // namespace
}  // namespace platform::shell::plugins

// The library's one exported name: the rest is built hidden.
extern "C" __attribute__((visibility("default"))) const platform::shell::plugins::HttpClient* vantrel_http_client() {
  static const platform::shell::plugins::HttpClient client{platform::shell::plugins::curl_get};
  return &client;
}
