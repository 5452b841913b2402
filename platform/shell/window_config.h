#pragma once
// A window record: everything the shell needs to create one window with its
// web view. Sizes and positions are logical points. Attributes that have no
// meaning on this desktop (title-bar style, shadow, minimizable, ...) are kept
// as given so callers can read them back; the shell does not act on them.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Position {
  double x = 0;
  double y = 0;
};

enum class TitleBarStyle { Standard, Overlay, Transparent };
enum class Theme { System, Light, Dark };

struct WindowConfig {
  std::string label;
  // Exactly one of the two: `page` is a path in the application's own pages
  // ("index.html"), which gets the command bridge; `url` is any other address
  // (the in-app browser), which never does, nor may it load anything from
  // the page scheme or the asset scheme.
  std::string page;
  std::string url;
  std::string title;
  // The label of the window this one belongs to: it stays above that
  // window. Empty: a window of its own.
  std::string parent;
  // The web view's user agent; empty: the engine's own.
  std::string user_agent;

  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  std::optional<Position> position;
  bool center = false;

  bool create = true;   // created by the shell at start
  bool visible = true;  // shown when created
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Standard;
  bool hidden_title = false;
  bool transparent = false;
  std::optional<Rgba> background_color;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool focus = true;      // focused when created
  bool focusable = true;  // can take focus at all
  bool content_protected = false;
  bool drag_drop_enabled = true;  // dropped files become window events
  bool link_previews = true;
  bool javascript = true;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool devtools = false;  // honoured only in builds without NDEBUG
  Theme theme = Theme::System;

  bool serves_app_page() const { return url.empty(); }
};

}  // namespace platform::shell
