#pragma once
// The application's own pages, packed at build time from the page build's
// output folder (the definition is generated; see pages/CMakeLists.txt).
#include "config/page_assets.h"

namespace config {

const PageAssets& compiled_page_assets();

}  // namespace config
