#pragma once
// The application configuration as other subsystems use it: the
// configuration itself (windows, updater, capability sets, the compiled-in
// pages and their content-security sources). The page packer, a build tool
// without the shell, includes page_assets.h alone.
#include "config/app_context.h"
