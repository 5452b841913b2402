#include "config/version.h"

namespace config {

// Defined for this file alone (config/CMakeLists.txt): a new version
// compiles one file.
std::string_view app_version() { return VANTREL_VERSION; }

}  // namespace config
