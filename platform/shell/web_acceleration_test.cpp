/*
 * Tests the choice and the probes apart from each other, without needing a graphics card or an X
 * server. The choice gets invented facts, the node probe gets a temporary folder tree in place of
 * the kernel's, and the environment probe gets variables set for one case at a time.
 */
#include "platform/shell/web_acceleration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform::shell {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempTree;

// Only the first two rows expect hardware; the others each lack at least one condition, so a
// dropped test in the choice shows up as a named row.
TEST(WebAcceleration, HardwareOnlyWithACardAndDirectRendering) {
  const RenderNode intel{"i915", true}, amd{"amdgpu", true}, locked{"amdgpu", false}, vgem{"vgem", true},
      unknown{"", true};
  struct Case {
    const char* name;
    std::vector<RenderNode> nodes;
    bool direct_rendering, software_requested, hardware;
  } cases[] = {
      {"a card, a display with direct rendering", {intel}, true, false, true},
      {"a virtual node beside a card", {vgem, amd}, true, false, true},
      {"no render node (a container, a virtual machine)", {}, true, false, false},
      {"only a virtual node", {vgem}, true, false, false},
      {"a node without a known driver", {unknown}, true, false, false},
      {"a card this process may not open", {locked}, true, false, false},
      {"a card, but Xvfb or a display over the network", {intel}, false, false, false},
      {"a card, but software rendering asked for", {intel}, true, true, false},
      {"nothing at all", {}, false, false, false},
  };
  for (const auto& c : cases) {
    // The facts are filled in by position: nodes, direct rendering, software request. Swapping the
    // two flags, here or in the struct, would still compile.
    const auto choice = choose_web_acceleration({c.nodes, c.direct_rendering, c.software_requested});
    EXPECT_EQ(choice.hardware, c.hardware) << c.name << ": " << choice.reason;
    EXPECT_FALSE(choice.reason.empty()) << c.name;
  }
}

// Render nodes as the kernel shows them: device files under dev, each
// node's driver a link under sys; other device files are not render nodes.
TEST(WebAcceleration, RenderNodesAndTheirDrivers) {
  TempTree tree;
  for (const char* name : {"dri/renderD128", "dri/renderD129", "dri/card0"}) tree.file(name);
  tree.dir("sys/bus/drivers/amdgpu");
  tree.dir("sys/renderD128/device");
  tree.dir("sys/renderD129/device");
  // A relative target counts from the link's own folder, so two steps up from
  // sys/renderD128/device lead to sys, and on to the amdgpu folder made above.
  std::filesystem::create_directory_symlink("../../bus/drivers/amdgpu", tree / "sys/renderD128/device/driver");
  auto nodes = probe_render_nodes((tree / "dri").string(), (tree / "sys").string());
  // A directory is listed in no fixed order. Sorting downwards by driver puts "amdgpu" before the
  // empty name, so the indexes below are settled.
  std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.driver > b.driver; });
  // Three files were made, but card0 lacks the "renderD" prefix and is left out.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].driver, "amdgpu");
  EXPECT_TRUE(nodes[0].usable);
  EXPECT_EQ(nodes[1].driver, "");  // no driver link
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(probe_render_nodes((tree / "missing").string(), (tree / "sys").string()).empty());
}

TEST(WebAcceleration, EnvironmentAsksForSoftwareRendering) {
  struct Case {
    const char* always_software;
    const char* gallium;
    const char* no_compositing;
    bool software;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},   {"1", nullptr, nullptr, true},        {"0", nullptr, nullptr, false},
      {nullptr, "llvmpipe", nullptr, true}, {nullptr, "softpipe", nullptr, true}, {nullptr, "iris", nullptr, false},
      {nullptr, nullptr, "1", true},
  };
  // Every case names all three variables, null included, so that its outcome does not hang on the
  // environment the tests run in.
  for (const auto& c : cases) {
    ScopedEnv always("LIBGL_ALWAYS_SOFTWARE", c.always_software), gallium("GALLIUM_DRIVER", c.gallium),
        compositing("WEBKIT_DISABLE_COMPOSITING_MODE", c.no_compositing);
    // With a null display the probe skips the X server but still reads the environment.
    EXPECT_EQ(probe_graphics(nullptr).software_requested, c.software)
        << (c.always_software ? c.always_software : "-") << " " << (c.gallium ? c.gallium : "-") << " "
        << (c.no_compositing ? c.no_compositing : "-");
  }
}

}  // namespace
}  // namespace platform::shell
