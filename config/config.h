#pragma once
// The application configuration as other subsystems use it: the compiled-in
// page assets and their content-security sources, and the configuration
// itself (windows, updater, capability sets). The page packer, a build tool
// without the shell, includes page_assets.h alone.
#include "config/app_context.h"
#include "config/page_assets.h"
