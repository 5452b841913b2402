/*
 * Installs the calculator engine when it or its bundle is missing. Download::run checks the
 * configuration and prepares the folder, then fetch has curl write a temporary file,
 * check_and_place compares its digest and moves it to the engine's path, and the caller's validate
 * callback tries the installed engine. Each step that fails prints its own line and stops the
 * rest, so the order decides which message appears and how much must be cleaned up. The steps
 * share the options and the temporary path.
 */
#include "search/calc_download.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "search/calc_worker.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/result.h"

namespace fs = std::filesystem;

namespace search {
namespace {

constexpr std::string_view kDownloadPath = "/v08/aarch64/ptyworker";

// https, or http to this machine's loopback address (the tests' server).
bool loopback_http(std::string_view base) {
  if (!base.starts_with("http://")) return false;
  base.remove_prefix(7);
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    // The host must be followed by nothing, ':' or '/'. "localhost:8080" passes, while a longer
    // name that merely begins with a loopback host goes on with '.' and is refused.
    if (base.starts_with(host) &&
        (base.size() == host.size() || base[host.size()] == ':' || base[host.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower_hex(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// 32 digest bytes make 64 digits, in either case. An empty setting fails here too, so a missing
// digest stops the task before anything is fetched.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 2 * crypto_hash_sha256_BYTES &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string curl_failure(int code, const std::string& error_text) {
  switch (code) {
    // The 25 seconds in the text repeat the "-m" argument in fetch; change both together.
    case 28:
      return "DL_SOUL_ERR: Download timeout after 25 seconds. This may indicate a network issue or VPN connectivity "
             "problem. Please check your connection and try again.";
    case 7:
      return "DL_SOUL_ERR: Failed to connect to download server. This may indicate a VPN or firewall issue. Please "
             "check your network connection.";
    case 35:
      return "DL_SOUL_ERR: SSL/TLS connection error. This may be caused by VPN or proxy interference. Please check "
             "your network settings.";
    default: {
      // One line: curl's text ends with a line feed.
      std::string text = sorvane::lossy_utf8(error_text);
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
      return "DL_SOUL_ERR: Download failed with exit code " + std::to_string(code) + ": " + text;
    }
  }
}

// The SHA-256 of what `fd` holds from its start, in lower-case hex.
sorvane::Result<std::string> sha256_of(int fd) {
  // Reading begins at the descriptor's current offset, so it must be freshly opened, and libsodium
  // must have been started before. The file goes through in pieces of 64 KiB, so its size does not
  // affect memory use.
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; trying again loses nothing.
      if (errno == EINTR) continue;
      return sorvane::err(platform::os_error_text(errno));
    }
    crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // 64 digits and the terminating zero that sodium_bin2hex writes.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

class Download {
 public:
  explicit Download(const CalcDownloadOptions& options) : options_(options) {}

  void run() {
    auto engine = calc_engine_path(*options_.paths);
    if (!engine) return say("DL_SOUL_ERR: Failed to resolve save location: " + engine.error());
    auto bundle = calc_bundle_path(*options_.paths);
    if (!bundle) return say("DL_SOUL_ERR: Failed to resolve bundle location: " + bundle.error());
    struct stat metadata;
    // Both must exist. An engine without its bundle counts as not installed and is fetched again.
    if (::stat(engine->c_str(), &metadata) == 0 && ::stat(bundle->c_str(), &metadata) == 0) return;

    const std::string& base = options_.download_base;
    if (base.empty()) return;  // nothing to fetch: the shipped engine answers
    const bool plain_http = loopback_http(base);
    if (!base.starts_with("https://") && !plain_http) {
      return say("DL_SOUL_ERR: The download location is not an https address: " + base);
    }
    if (!is_sha256_hex(options_.engine_sha256)) {
      return say("DL_SOUL_ERR: No valid SHA-256 is configured for the calculator engine");
    }

    const fs::path folder = engine->parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Also applied to a folder that already existed, whose mode may be wider. `ec` then holds the
    // error of whichever call failed, so one test below covers both.
    if (!ec) fs::permissions(folder, fs::perms::owner_all, ec);
    if (ec) return say("DL_SOUL_ERR: Failed to create directory: " + ec.message());

    say("Installing Vantrel calculator data (Cities, Timezones, Units, Currencies, etc) ...");
    // Beside the engine, so that the later rename stays within one folder and cannot fail for
    // crossing file systems.
    temporary_ = fs::path(*engine).replace_extension("tmp");
    // check_and_place runs only after a successful fetch. Both have already printed their reason
    // when they return false, so only the partial or rejected file is left to remove.
    if (!fetch(base + std::string(kDownloadPath), plain_http) || !check_and_place(*engine)) {
      fs::remove(temporary_, ec);
      return;
    }
    // Comes after the move, because the calculator is asked through the installed engine. An empty
    // callback gives an empty answer, which counts as a failure.
    const std::string answer = options_.validate ? options_.validate() : std::string();
    if (answer != "2") {
      // A rejected engine must not stay: next to an existing bundle it would make later starts
      // return early and never fetch again.
      fs::remove(*engine, ec);
      return say("DL_SOUL_ERR: Downloaded binary failed validation test: 1 + 1 gave " + sorvane::debug_quoted(answer));
    }
    say("Vantrel Calculator modules installed successfully!");
  }

 private:
  void say(const std::string& line) const {
    if (options_.out) {
      options_.out(line);
    } else {
      std::cout << line << std::endl;
    }
  }

  bool fetch(const std::string& address, bool plain_http) const {
    // The leading '=' tells curl to allow exactly these protocols instead of adding them to its
    // defaults; the same list is passed for redirects.
    const std::string protocols = plain_http ? "=http,https" : "=https";
    platform::Command curl{.program = "curl",
                           .args = {"-L", "-m", "25", "--connect-timeout", "8", "--proto", protocols, "--proto-redir",
                                    protocols, "-o", temporary_.string(), address}};
    // No result means that curl could not be run at all; a curl that ran and failed is told apart
    // by its status below. Without "-f" an HTTP error page also ends in success here, and the
    // digest check is what turns it away.
    auto ran = platform::run_program(curl);
    if (!ran) {
      say("DL_SOUL_ERR: Failed to execute curl command: " + ran.error());
      return false;
    }
    if (!ran->status.success()) {
      say(curl_failure(ran->status.code.value_or(-1), ran->err));  // a signal counts as -1
      return false;
    }
    return true;
  }

  // The digest is taken, the mode set and the size read through one
  // descriptor, so what was checked is what becomes executable.
  bool check_and_place(const fs::path& engine) const {
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link.
    platform::UniqueFd file(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat metadata;
    if (!file || ::fstat(file.get(), &metadata) != 0) {
      say("DL_SOUL_ERR: Failed to verify downloaded file: " + platform::os_error_text(errno));
      return false;
    }
    if (metadata.st_size == 0) {
      say("DL_SOUL_ERR: Downloaded file is empty");
      return false;
    }
    // A positive result means that libsodium was already started, so only a negative one is a
    // failure.
    if (sodium_init() < 0) {
      say("DL_SOUL_ERR: Failed to verify downloaded file: libsodium failed to start");
      return false;
    }
    auto digest = sha256_of(file.get());
    if (!digest) {
      say("DL_SOUL_ERR: Failed to verify downloaded file: " + digest.error());
      return false;
    }
    // sodium_bin2hex writes lower-case digits, so a digest configured in upper case has to be
    // lowered before the comparison.
    const std::string expected = lower_hex(options_.engine_sha256);
    if (*digest != expected) {
      say("DL_SOUL_ERR: Failed to verify downloaded file: its SHA-256 is " + *digest + ", expected " + expected);
      return false;
    }
    // Only now, after the digest matched, does the file become executable; it keeps this mode
    // through the rename.
    if (::fchmod(file.get(), 0755) != 0) {
      say("DL_SOUL_ERR: Failed to set executable permissions: " + platform::os_error_text(errno));
      return false;
    }
    std::error_code ec;
    fs::remove(engine, ec);  // a failure shows in the rename
    fs::rename(temporary_, engine, ec);
    if (ec) {
      say("DL_SOUL_ERR: Failed to move downloaded file to final location: " + ec.message());
      return false;
    }
    return true;
  }

  // Borrowed: the caller's options must live until run returns.
  const CalcDownloadOptions& options_;
  fs::path temporary_;
};

}  // namespace

void download_calc_engine(const CalcDownloadOptions& options) { Download(options).run(); }

}  // namespace search
