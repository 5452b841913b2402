/*
 * Shows one file in a GTK window that is built once and then hidden and shown again. An item's URL
 * becomes a path; a regular file is offered to GdkPixbuf first, and whatever that does not load
 * falls back to text or a summary. Each outcome ends in show_content, which keeps the widgets and
 * the stored content_ in step, so content() answers without asking the widgets.
 */
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/preview_panel.h"

namespace platform {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kMargin = 12;
constexpr int kTitleHeight = 36;

// Empty when GLib cannot turn the URL into a local path, which reload takes as unreadable. GLib
// allocates the result, so it is copied and freed here.
std::string path_of(const std::string& url) {
  gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
  if (!path) return {};
  std::string out = path;
  g_free(path);
  return out;
}

// stat follows symbolic links, so a link to an image counts as regular. The check keeps pipes and
// devices away from the image loader, whose open or read could block.
bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The image and the scrolled text share the space above the title, and show_content makes exactly
// one of them visible.
class GtkPreviewPanel : public PreviewPanel {
 public:
  GtkPreviewPanel() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);  // the panel lives as long as the process
    auto* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, "Preview");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_default_size(window, kWidth, kHeight);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Closed by the window manager: hidden, to be shown again.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), kMargin);
    title_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_MIDDLE);
    image_ = gtk_image_new();
    text_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(text_), 0);
    gtk_label_set_yalign(GTK_LABEL(text_), 0);
    gtk_label_set_line_wrap(GTK_LABEL(text_), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(text_), PANGO_WRAP_WORD_CHAR);
    scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller_), text_);
    gtk_widget_set_vexpand(scroller_, TRUE);
    gtk_widget_set_vexpand(image_, TRUE);
    gtk_box_pack_start(GTK_BOX(box), image_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), scroller_, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(box), title_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    // The box is shown but not the window, which stays hidden until order_front. This must come
    // before show_content, because show_all would make both the image and the text visible again.
    gtk_widget_show_all(box);
    show_content({});
  }

  void order_front() override {
    // Showing a window that is already visible does not bring it forward, so that case raises the
    // GDK window instead.
    if (!gtk_widget_get_visible(window_)) {
      gtk_widget_show(window_);
    } else if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
      gdk_window_raise(gdk);
    }
  }

  void reload(const std::vector<std::string>& items) override {
    if (items.empty()) {
      show_content({});
      return;
    }
    const std::string path = path_of(items.front());
    if (regular_file(path)) {
      // GdkPixbuf recognises images by their content, whatever the name.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), kWidth - 2 * kMargin,
                                                            kHeight - 2 * kMargin - kTitleHeight, TRUE, nullptr);
      if (pixbuf) {
        // The image widget takes its own reference, so ours is dropped straight after. The pixbuf
        // is set before show_content, which reveals the widget but does not fill it.
        gtk_image_set_from_pixbuf(GTK_IMAGE(image_), pixbuf);
        g_object_unref(pixbuf);
        PreviewContent content;
        content.kind = PreviewContent::Kind::Image;
        content.title = preview_text_or_summary(path).title;
        show_content(content);
        return;
      }
    }
    // A URL without a local path is shown as it was given, since there is no file name to take
    // from it.
    show_content(path.empty() ? PreviewContent{PreviewContent::Kind::Summary, items.front(), "Cannot read"}
                              : preview_text_or_summary(path));
  }

  void order_out() override { gtk_widget_hide(window_); }

  bool visible() const override { return gtk_widget_get_visible(window_); }

  PreviewContent content() const override { return content_; }

 private:
  void show_content(PreviewContent content) {
    const bool image = content.kind == PreviewContent::Kind::Image;
    // Clearing drops the widget's reference to the old pixbuf, so a hidden image does not stay in
    // memory.
    if (!image) gtk_image_clear(GTK_IMAGE(image_));
    gtk_widget_set_visible(image_, image);
    gtk_widget_set_visible(scroller_, !image);
    gtk_label_set_text(GTK_LABEL(title_), content.title.c_str());
    gtk_label_set_text(GTK_LABEL(text_), image ? "" : content.text.c_str());
    // Stored last because the move empties `content`, which the labels above still read.
    content_ = std::move(content);
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* image_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* text_ = nullptr;
  PreviewContent content_;
};

}  // namespace

PreviewPanel* own_preview_panel() {
  // Tested before the static is initialised, so a call made without a display does not fix the
  // answer: a later call with one still makes the panel.
  if (!gdk_display_get_default()) return nullptr;
  static auto* panel = new GtkPreviewPanel();
  return panel;
}

}  // namespace platform
