#pragma once
// The program's version. Its one source is the project version in the top
// CMakeLists.txt (the pages' package.json is checked against it when the
// build is configured); the package, `vantrel --version` and the app's
// identity all read it.
#include <string_view>

namespace config {

std::string_view app_version();

}  // namespace config
