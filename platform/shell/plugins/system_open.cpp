// The checks on what may be opened, and the opening itself. They sit apart
// from the plugin's web-view hook (opener.cpp): code that only opens things
// does not pull in the web engine, nor do its test programs load it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/process.h"
#include "platform/shell/plugins/opener.h"

namespace platform::shell::plugins {
namespace {

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7f can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme of `url` in lower case, or empty when it has none.
std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  // A leading colon leaves no scheme name, so ":x" counts as having none.
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // A letter may stand anywhere, digits and "+", "-", "." from the second place on: "a+b:x"
    // gives "a+b", while "1a:x" and "/a:b" give nothing.
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return to_lower_ascii(url.substr(0, colon));
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each %XX into its byte: "%41" becomes 4 * 16 + 1 = 65, "A". One bad escape fails the whole
// text, with no partial result.
std::optional<std::string> decode_percents(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4" the size is 2 and 0 + 2 >= 2, so it is
    // refused before anything is read past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_digit_value(text[i + 1]), low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  return out;
}

}  // namespace

sorvane::Result<std::string> existing_absolute_path(std::string path) {
  if (path.empty() || path[0] != '/') return sorvane::err("only absolute paths can be opened");
  // A decoded "%00" can bring a NUL this far. The system would end the path there and look at a
  // shorter name than the one given.
  if (path.find('\0') != std::string::npos) return sorvane::err("the path holds a NUL character");
  std::error_code error;
  // An error during the lookup, such as a folder that may not be searched, also counts as no such
  // file.
  if (!std::filesystem::exists(path, error)) return sorvane::err("no such file: " + path);
  return path;
}

std::string origin_of_url(std::string_view url) {
  auto scheme = scheme_of(url);
  if (scheme.empty()) return {};
  // Lowering the case keeps the length, so the scheme's size also fits the original text.
  auto rest = url.substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return scheme + "://" + to_lower_ascii(authority);
}

sorvane::Result<std::string> checked_open_target(std::string_view target) {
  if (target.empty()) return sorvane::err("nothing to open");
  // The target becomes a command-line argument, and the program started could take a leading "-"
  // for an option.
  if (target[0] == '-') return sorvane::err("an argument that begins with \"-\" is not opened");
  for (char c : target) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from looking negative and being
    // refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return sorvane::err("the address holds a control character");
  }
  if (target[0] == '/') return existing_absolute_path(std::string(target));
  auto scheme = scheme_of(target);
  if (scheme == "http" || scheme == "https") {
    if (origin_of_url(target).empty()) return sorvane::err("the address has no host: " + std::string(target));
    return std::string(target);
  }
  if (scheme == "mailto" || scheme == "tel") {
    // "tel:" has 4 characters, 3 for the scheme and 1 for the colon, so nothing follows it.
    if (target.size() == scheme.size() + 1) return sorvane::err("the address is empty: " + std::string(target));
    return std::string(target);
  }
  if (scheme == "file") {
    auto rest = target.substr(5);
    if (rest.substr(0, 2) != "//") return sorvane::err("a file URL must be absolute: " + std::string(target));
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return sorvane::err("a file URL must name a path");
    auto host = to_lower_ascii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return sorvane::err("a file URL must name this machine");
    // The query is cut off before decoding, so an escaped "%3F" stays part of the path. In
    // "localhost/a%20b?x" the slash is at 9 and "?" at 15; the 6 characters between give "/a b".
    // With neither mark, the huge count simply runs to the end.
    auto path = decode_percents(rest.substr(slash, rest.find_first_of("?#", slash) - slash));
    if (!path) return sorvane::err("a file URL with a broken escape: " + std::string(target));
    return existing_absolute_path(*path);
  }
  return sorvane::err("the scheme is not allowed: " + std::string(target));
}

sorvane::Result<void> open_with_system(std::string_view target, const std::string& program) {
  SORVANE_ASSIGN_OR_RETURN(auto checked, checked_open_target(target));
  // The program gets the checked form, so a file URL arrives as a plain decoded path.
  SORVANE_TRY(start_program(Command{.program = program, .args = {checked}}, StartOptions{Stdio::Null, Stdio::Null}));
  // Dropping the handle reaps the handler in the background: a handler that
  // stays open (a browser) must not hold the caller up.
  return sorvane::ok();
}

bool opens_in_system_handler(const LinkClick& click) {
  if (click.button != 1 || click.alt || click.super) return false;
  // A plain click that asks for no new window stays in the web view.
  if (!click.new_window && !click.control && !click.shift) return false;
  auto scheme = scheme_of(click.url);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
  auto origin = origin_of_url(click.url);
  // A target without an origin, such as "tel:1", has nothing to compare and goes out. Otherwise a
  // link within the page's own origin stays inside, even with a modifier held.
  return origin.empty() || origin != origin_of_url(click.page_url);
}

}  // namespace platform::shell::plugins
