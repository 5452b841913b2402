#pragma once
// GNOME's file previewer as the preview panel: the service
// org.gnome.NautilusPreviewer on the session bus (object
// /org/gnome/NautilusPreviewer, same interface name), which the bus starts
// when it is installed. ShowFile(uri, 0, false) shows a file, Close() hides
// it. desktop_preview_panel (platform/preview_panel.h) is this panel over
// our own.
//
// Each showing (order_front) decides anew: when the name has an owner or the
// bus can start it, the previewer shows the file the next reload names;
// otherwise, or when the previewer answers ShowFile with an error, our own
// panel shows it (the `own` panel given). ShowFile and Close are sent without
// waiting; their answers arrive on the main loop.
//
// Main thread only, like every preview panel.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/preview_panel.h"

namespace platform {

inline constexpr const char* kGnomePreviewerName = "org.gnome.NautilusPreviewer";

// Whether the previewer's name has an owner on `bus` or the bus can start it.
bool gnome_previewer_present(GDBusConnection* bus);

class GnomePreviewer : public PreviewPanel {
 public:
  // `bus` is kept (a reference is taken); `own` may be null (no display):
  // then only the previewer shows files.
  GnomePreviewer(GDBusConnection* bus, PreviewPanel* own);
  ~GnomePreviewer() override;
  GnomePreviewer(const GnomePreviewer&) = delete;
  GnomePreviewer& operator=(const GnomePreviewer&) = delete;

  void order_front() override;
  void reload(const std::vector<std::string>& items) override;
  void order_out() override;
  bool visible() const override;
  // Our panel's content when it shows the file; while the previewer does,
  // the file's name (Summary).
  PreviewContent content() const override;

  // Whether the previewer (not our panel) shows the current file.
  bool previewer_shows() const { return shown_ && use_previewer_; }

 private:
  void show_in_previewer();
  void fall_back();
  static void on_show_answer(GObject* source, GAsyncResult* result, gpointer data);

  GDBusConnection* bus_;
  PreviewPanel* own_;
  std::vector<std::string> items_;
  bool shown_ = false;
  bool use_previewer_ = false;
  // Counts showings, so that the answer to an earlier one is told apart.
  unsigned showing_ = 0;
  // Answers that come after the panel is gone find this expired.
  std::shared_ptr<GnomePreviewer*> self_ = std::make_shared<GnomePreviewer*>(this);
};

}  // namespace platform
