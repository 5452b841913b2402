// locale: prints the user locale's number format as one JSON object,
//   {"decimal_point": "<text>", "grouping": "<text>"}
// where grouping is the thousands separator of LC_NUMERIC. The program is
// installed in the application's resource folder and run by it at start.
//
// Texts are converted to UTF-8 from the locale's character set. A locale
// without a separator (the C locale has none) or whose texts cannot be
// converted reports the application's defaults, "." and ",".
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::optional<std::string> to_utf8(const char* text, const char* charset) {
  if (std::strcmp(charset, "UTF-8") == 0) return std::string(text);
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text);
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  const lconv* numeric = std::localeconv();
  const char* charset = nl_langinfo(CODESET);
  auto decimal_point = to_utf8(numeric->decimal_point, charset);
  auto grouping = to_utf8(numeric->thousands_sep, charset);
  if (!decimal_point || decimal_point->empty()) decimal_point = ".";
  if (!grouping || grouping->empty()) grouping = ",";
  nlohmann::ordered_json report = {{"decimal_point", *decimal_point}, {"grouping", *grouping}};
  std::printf("%s\n", report.dump().c_str());
  return 0;
}
