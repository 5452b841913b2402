#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>

#include "platform/gobject_ptr.h"
#include "platform/icon_provider.h"
#include "platform/main_loop_call.h"

namespace platform {
namespace {

// The file's own content type (a folder is "inode/directory"); for a path
// that cannot be queried, the type its name suggests.
GMemory<gchar> content_type_of(const std::string& path) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info) {
    if (const char* type = g_file_info_get_content_type(info.get())) return GMemory<gchar>(g_strdup(type));
  }
  return GMemory<gchar>(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
}

// Runs on the main thread.
std::optional<std::string> lookup(const std::string& path, int side) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return std::nullopt;
  const auto type = content_type_of(path);
  if (!type) return std::nullopt;
  GPtr<GIcon> icon(g_content_type_get_icon(type.get()));
  if (!icon) return std::nullopt;
  GPtr<GtkIconInfo> found(gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_for_screen(screen), icon.get(), side,
                                                         GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!found) return std::nullopt;
  GError* error = nullptr;
  GPtr<GdkPixbuf> loaded(gtk_icon_info_load_icon(found.get(), &error));
  if (error) g_error_free(error);
  if (!loaded) return std::nullopt;
  GPtr<GdkPixbuf> sized(gdk_pixbuf_get_width(loaded.get()) == side && gdk_pixbuf_get_height(loaded.get()) == side
                            ? GDK_PIXBUF(g_object_ref(loaded.get()))
                            : gdk_pixbuf_scale_simple(loaded.get(), side, side, GDK_INTERP_BILINEAR));
  if (!sized) return std::nullopt;
  // add_alpha returns a new picture (a copy when the alpha is already there).
  GPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(sized.get(), FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_n_channels(rgba.get()) != 4 || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) {
    return std::nullopt;
  }
  const auto row = static_cast<std::size_t>(side) * 4;
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  std::string out(row * static_cast<std::size_t>(side), '\0');
  for (int y = 0; y < side; ++y) std::memcpy(out.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
  return out;
}

class DesktopIcons : public IconProvider {
 public:
  std::optional<std::string> icon_rgba(std::string_view path, int side) override {
    if (path.empty() || side <= 0 || path.find('\0') != std::string_view::npos) return std::nullopt;
    return call_on_main_loop([text = std::string(path), side] { return lookup(text, side); });
  }
};

}  // namespace

IconProvider& desktop_icons() {
  static DesktopIcons icons;
  return icons;
}

}  // namespace platform
