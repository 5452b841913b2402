#pragma once
// Icons for tests: every path gets the same picture (a red square with a
// transparent border) unless the test turns the icons off, and every name
// the same picture unless the test turns the named icons off, every image
// file likewise; every call is counted.
#include <atomic>
#include <string>

#include "platform/icon_provider.h"

namespace platform {

class FakeIconProvider : public IconProvider {
 public:
  std::optional<std::string> icon_rgba(std::string_view path, int side) override {
    ++calls;
    if (!gives_icons || path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    return square(side);
  }
  std::optional<std::string> named_icon_rgba(std::string_view name, int side) override {
    ++named_calls;
    if (!gives_named_icons || name.empty()) return std::nullopt;
    return square(side);
  }

  sorvane::Result<std::string> picture_rgba(std::string_view path, int side) override {
    ++picture_calls;
    if (!gives_pictures || path.empty()) return sorvane::err(std::string("no picture"));
    return square(side);
  }

  std::atomic<int> calls{0};
  std::atomic<bool> gives_icons{true};
  std::atomic<int> named_calls{0};
  std::atomic<bool> gives_named_icons{true};
  std::atomic<int> picture_calls{0};
  std::atomic<bool> gives_pictures{true};

 private:
  static std::string square(int side) {
    std::string rgba(static_cast<std::size_t>(side) * side * 4, '\0');
    for (int y = 8; y < side - 8; ++y) {
      for (int x = 8; x < side - 8; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 4;
        rgba[at] = '\xff';
        rgba[at + 3] = '\xff';
      }
    }
    return rgba;
  }
};

}  // namespace platform
