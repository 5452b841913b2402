/*
 * Decides in two steps whether the web views draw with the graphics card. probe_graphics collects
 * the facts from the environment, the device folders and the X server; choose_web_acceleration
 * turns them into a choice with its reason and looks at nothing but its argument, so it can be
 * tested with invented machines. A node or display that cannot be probed counts against hardware.
 */
#include "platform/shell/web_acceleration.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

// Last: the X11 headers define macros (None, Status, True, ...).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace platform::shell {
namespace {

// Kernel drivers with a render node but nothing to render with: Mesa falls
// back to software on them.
bool renders_in_software(std::string_view driver) { return driver.empty() || driver == "vgem" || driver == "vkms"; }

// Unset, empty and "0" count as off; any other text, even "false", counts as on.
bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0";
}

bool software_gl_requested() {
  if (env_set("LIBGL_ALWAYS_SOFTWARE") || env_set("WEBKIT_DISABLE_COMPOSITING_MODE")) return true;
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  if (!gallium) return false;
  const std::string_view driver(gallium);
  return driver == "llvmpipe" || driver == "softpipe" || driver == "swrast";
}

bool offers_direct_rendering(Display* display) {
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  // Either extension is enough. Xlib wants the three output arguments, but only the return value
  // matters here.
  for (const char* extension : {"DRI3", "DRI2"}) {
    if (XQueryExtension(display, extension, &opcode, &event, &error)) return true;
  }
  return false;
}

}  // namespace

// The order of the tests decides which reason is reported when several apply, with the
// environment's request first.
WebAcceleration choose_web_acceleration(const GraphicsFacts& facts) {
  if (facts.software_requested) return {false, "the environment asks for software rendering"};
  // One and the same node must pass both tests: a usable vgem beside an amdgpu that may not be
  // opened makes no card.
  const bool card = std::any_of(facts.render_nodes.begin(), facts.render_nodes.end(), [](const RenderNode& node) {
    return node.usable && !renders_in_software(node.driver);
  });
  if (!card) {
    return {false, facts.render_nodes.empty() ? "no render node under /dev/dri"
                                              : "no render node of a graphics card that this process may open"};
  }
  if (!facts.display_direct_rendering) return {false, "the X display offers no direct rendering (DRI3 or DRI2)"};
  return {true, "a graphics card and an X display with direct rendering"};
}

std::vector<RenderNode> probe_render_nodes(const std::string& dev, const std::string& sys) {
  namespace fs = std::filesystem;
  std::vector<RenderNode> nodes;
  std::error_code ec;
  // A missing folder sets ec and gives an empty list; an error on the way ends the loop and keeps
  // the nodes found so far.
  for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    RenderNode node;
    std::error_code link_error;
    // Reads the link without following it; the last part of its target is the driver's name.
    // Without a link the name stays empty, which counts as software rendering.
    const fs::path driver = fs::read_symlink(fs::path(sys) / name / "device" / "driver", link_error);
    if (!link_error) node.driver = driver.filename().string();
    node.usable = ::access(it->path().c_str(), R_OK | W_OK) == 0;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

GraphicsFacts probe_graphics(GdkDisplay* display) {
  GraphicsFacts facts;
  facts.render_nodes = probe_render_nodes("/dev/dri", "/sys/class/drm");
  // The order matters: the X11 call is reached only for a display that is neither null nor of
  // another kind, such as Wayland.
  facts.display_direct_rendering =
      display && GDK_IS_X11_DISPLAY(display) && offers_direct_rendering(gdk_x11_display_get_xdisplay(display));
  facts.software_requested = software_gl_requested();
  return facts;
}

}  // namespace platform::shell
