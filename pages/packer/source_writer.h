#pragma once
// Writes packed pages as one C++ source file: the Brotli streams and hashes
// as constant arrays, both maps as perfect-hash tables, and a function
// returning the config::PageAssets record over them. Everything is constant
// data, initialised before the program runs.
#include <string>
#include <string_view>

#include "pages/packer/page_packer.h"
#include "sorvane-common/result.h"

namespace pages {

// `function` is the qualified name of the function to define, for example
// "config::compiled_page_assets".
sorvane::Result<std::string> write_page_source(const PackedPages& packed, std::string_view function);

// `bytes` as the contents of a C++ string literal (octal escapes for
// anything but printable ASCII, so the text is valid in any encoding).
std::string escape_literal(std::string_view bytes);

}  // namespace pages
