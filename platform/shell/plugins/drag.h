#pragma once
// Drag-out ("drag"): "start_drag" {"item": [paths], "icon": image path}
// starts dragging the given existing files out of the calling window onto
// another application, as a GTK drag source offering them as a URI list
// (copy), with the image under the pointer when "icon" names a readable
// one. The drag starts with the mouse button the page is holding. The call
// is answered when the drag ends: "Dropped" when a target took the files,
// "Cancelled" otherwise (also for a drag that a newer one replaced).
#include <string>
#include <vector>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

inline constexpr const char* kDragDropped = "Dropped";
inline constexpr const char* kDragCancelled = "Cancelled";

// The file URIs of `paths` ("file:///a%20b"), refusing paths that are not
// absolute or do not exist.
sorvane::Result<std::vector<std::string>> drag_uris(const std::vector<std::string>& paths);

class DragPlugin : public Plugin {
 public:
  std::string name() const override { return "drag"; }
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;
};

}  // namespace platform::shell::plugins
