#include "platform/shell/media_permission.h"

#include <gtest/gtest.h>

namespace platform::shell {
namespace {

TEST(MediaPermission, OnlyTheLauncherPageGetsTheCameraWithoutSound) {
  struct Case {
    PermissionAsk ask;
    bool granted;
  };
  const Case cases[] = {
      {{"main", "vantrel-app://localhost/index.html", true, true, false}, true},
      {{"main", "vantrel-app://localhost/", true, true, false}, true},
      {{"main", "vantrel-app://localhost/index.html?x=1#top", true, true, false}, true},
      // Sound, with or without the picture, and a request for neither.
      {{"main", "vantrel-app://localhost/index.html", true, true, true}, false},
      {{"main", "vantrel-app://localhost/index.html", true, false, true}, false},
      {{"main", "vantrel-app://localhost/index.html", true, false, false}, false},
      // Another window, another page of the scheme, another origin.
      {{"settings", "vantrel-app://localhost/index.html", true, true, false}, false},
      {{"main", "vantrel-app://localhost/settings.html", true, true, false}, false},
      {{"main", "vantrel-app://localhost.evil/index.html", true, true, false}, false},
      {{"main", "https://example.com/index.html", true, true, false}, false},
      // Not a media request (notifications, geolocation, device lists...).
      {{"main", "vantrel-app://localhost/index.html", false, true, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grants_permission(c.ask), c.granted)
        << c.ask.window << " " << c.ask.page_uri << " video=" << c.ask.video << " audio=" << c.ask.audio;
  }
}

}  // namespace
}  // namespace platform::shell
