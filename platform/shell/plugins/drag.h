#pragma once
// Drag-out ("drag"): "start_drag" {"item": [paths]} starts dragging the
// given existing files out of the calling window onto another application,
// as a GTK drag source offering them as a URI list (copy). The drag starts
// with the mouse button the page is holding.
#include <string>
#include <vector>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

// The file URIs of `paths` ("file:///a%20b"), refusing paths that are not
// absolute or do not exist.
sorvane::Result<std::vector<std::string>> drag_uris(const std::vector<std::string>& paths);

class DragPlugin : public Plugin {
 public:
  std::string name() const override { return "drag"; }
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;
};

}  // namespace platform::shell::plugins
