#pragma once
// The file-system plug-in ("fs"). It is registered so the permission data
// can name it, but no window is granted any of its commands, so it serves
// none: the pages reach files through the application's own commands.
#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }
};

}  // namespace platform::shell::plugins
