/*
 * Turns a path, an icon name or an image file into square RGBA pixels with GIO, the GTK icon theme
 * and GdkPixbuf. The two theme lookups check their arguments, copy the text and run through
 * call_on_main_loop(), while picture_rgba() works on the calling thread. All three routes end in
 * sized_rgba(), which brings the picture to the exact size before the pixels are converted.
 */
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/gerror_text.h"
#include "platform/gobject_ptr.h"
#include "platform/icon_provider.h"
#include "platform/main_loop_call.h"
#include "platform/pixbuf_rgba.h"

namespace platform {
namespace {

// The file's own content type (a folder is "inode/directory"); for a path
// that cannot be queried, the type its name suggests.
GMemory<gchar> content_type_of(const std::string& path) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GPtr<GFileInfo> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info) {
    // The type string belongs to `info`, which is released on return, so the caller gets a
    // duplicate.
    if (const char* type = g_file_info_get_content_type(info.get())) return GMemory<gchar>(g_strdup(type));
  }
  return GMemory<gchar>(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
}

// The picture at `side` x `side` as RGBA; nothing for no picture.
std::optional<std::string> sized_rgba(GdkPixbuf* loaded, int side) {
  if (!loaded) return std::nullopt;
  // A picture already of the right size gains a second reference instead of a copy. `sized` thus
  // owns one reference in either branch, and `loaded` stays the caller's to release.
  GPtr<GdkPixbuf> sized(gdk_pixbuf_get_width(loaded) == side && gdk_pixbuf_get_height(loaded) == side
                            ? GDK_PIXBUF(g_object_ref(loaded))
                            : gdk_pixbuf_scale_simple(loaded, side, side, GDK_INTERP_BILINEAR));
  if (!sized) return std::nullopt;
  return pixbuf_rgba(sized.get());
}

// Runs on the main thread.
std::optional<std::string> lookup(const std::string& path, int side) {
  // Checked first because the icon theme below is fetched for a screen, and there is none without
  // an open display.
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return std::nullopt;
  const auto type = content_type_of(path);
  if (!type) return std::nullopt;
  GPtr<GIcon> icon(g_content_type_get_icon(type.get()));
  if (!icon) return std::nullopt;
  // Without FORCE_SIZE the theme may hand back its nearest size instead of `side`; sized_rgba()
  // evens out what still differs.
  GPtr<GtkIconInfo> found(gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_for_screen(screen), icon.get(), side,
                                                         GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!found) return std::nullopt;
  GError* error = nullptr;
  GPtr<GdkPixbuf> loaded(gtk_icon_info_load_icon(found.get(), &error));
  // The reason for a failed load is dropped: `loaded` is then null, which sized_rgba() turns into
  // nothing.
  if (error) g_error_free(error);
  return sized_rgba(loaded.get(), side);
}

// Runs on the main thread.
std::optional<std::string> lookup_named(const std::string& name, int side) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return std::nullopt;
  GError* error = nullptr;
  GPtr<GdkPixbuf> loaded(gtk_icon_theme_load_icon(gtk_icon_theme_get_for_screen(screen), name.c_str(), side,
                                                  GTK_ICON_LOOKUP_FORCE_SIZE, &error));
  if (error) g_error_free(error);
  return sized_rgba(loaded.get(), side);
}

// Examines the file before decoding it, so a folder or an oversized file is turned away with its
// own reason. stat() follows symbolic links, so a link to a regular file is accepted.
sorvane::Result<std::string> load_picture(const std::string& path, int side) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return sorvane::err(std::string(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return sorvane::err(std::string("not a regular file"));
  // A file of exactly 4194304 bytes (4 << 20) passes; one byte more is refused.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxPictureBytes) {
    return sorvane::err("larger than " + std::to_string(kMaxPictureBytes) + " bytes");
  }
  GError* error = nullptr;
  GPtr<GdkPixbuf> loaded(gdk_pixbuf_new_from_file_at_scale(path.c_str(), side, side, TRUE, &error));
  if (!loaded) return sorvane::err(take_gerror_message(error, "not an image"));
  if (error) g_error_free(error);
  auto rgba = sized_rgba(loaded.get(), side);
  if (!rgba) return sorvane::err(std::string("not an image"));
  return std::move(*rgba);
}

class DesktopIcons : public IconProvider {
 public:
  std::optional<std::string> icon_rgba(std::string_view path, int side) override {
    // The text ends up in C functions through c_str(), which would stop at a NUL: "/tmp/a\0b"
    // would be looked up as "/tmp/a".
    if (path.empty() || side <= 0 || path.find('\0') != std::string_view::npos) return std::nullopt;
    // The lambda holds its own string, since a view need not be NUL-terminated as the C calls
    // require.
    return call_on_main_loop([text = std::string(path), side] { return lookup(text, side); });
  }
  std::optional<std::string> named_icon_rgba(std::string_view name, int side) override {
    if (name.empty() || side <= 0 || name.find('\0') != std::string_view::npos) return std::nullopt;
    return call_on_main_loop([text = std::string(name), side] { return lookup_named(text, side); });
  }
  sorvane::Result<std::string> picture_rgba(std::string_view path, int side) override {
    if (path.empty() || side <= 0 || path.find('\0') != std::string_view::npos) {
      return sorvane::err(std::string("no path"));
    }
    return load_picture(std::string(path), side);
  }
};

}  // namespace

IconProvider& desktop_icons() {
  // Built once, on the first call, even when several threads arrive together. DesktopIcons has no
  // fields, so callers share no state through it.
  static DesktopIcons icons;
  return icons;
}

}  // namespace platform
