#pragma once
// Whether the web views draw through the graphics card or on the processor.
//
// WebKit composites a page's layers with OpenGL. Where OpenGL is a software
// renderer (Mesa's llvmpipe or swrast: no render node under /dev/dri, a
// virtual X server such as Xvfb, an X display reached over the network) that
// costs more than drawing the page on the processor to begin with: under
// load a key press took twice as long to reach the screen, and its slowest
// presses three times as long. There the web views' hardware acceleration
// policy is "never"; with a real graphics card WebKit keeps its own choice.
//
//   GraphicsFacts facts = probe_graphics(gdk_display);   // once, at start
//   WebAcceleration choice = choose_web_acceleration(facts);
//
// The probe reads the environment, /dev/dri and /sys/class/drm, and asks
// the X server whether it offers direct rendering (DRI3 or DRI2), over
// GDK's own connection to it.
#include <string>
#include <vector>

struct _GdkDisplay;

namespace platform::shell {

// One render node of the kernel's graphics drivers (/dev/dri/renderD*).
struct RenderNode {
  std::string driver;   // the kernel driver behind it ("i915", "amdgpu", "vgem")
  bool usable = false;  // this process may open it for reading and writing
};

struct GraphicsFacts {
  std::vector<RenderNode> render_nodes;
  // The X server offers direct rendering (DRI3 or DRI2); Xvfb and a display
  // reached over the network do not.
  bool display_direct_rendering = false;
  // The environment asks Mesa for software rendering (LIBGL_ALWAYS_SOFTWARE,
  // GALLIUM_DRIVER=llvmpipe|softpipe|swrast) or WebKit for no compositing
  // (WEBKIT_DISABLE_COMPOSITING_MODE).
  bool software_requested = false;
};

struct WebAcceleration {
  bool hardware = false;  // false: the policy "never"
  std::string reason;     // why, for the log
};

WebAcceleration choose_web_acceleration(const GraphicsFacts& facts);

// The facts of this machine and of GDK's `display` (null or not an X
// display: no direct rendering either).
GraphicsFacts probe_graphics(_GdkDisplay* display);

// The facts' render nodes from the folders the kernel shows them in
// (`dev` for the nodes, `sys` for their drivers); probe_graphics reads
// /dev/dri and /sys/class/drm.
std::vector<RenderNode> probe_render_nodes(const std::string& dev, const std::string& sys);

}  // namespace platform::shell
