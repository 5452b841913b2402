#pragma once
// The file preview panel: GNOME's previewer where the desktop has it, else
// a small undecorated window of ours, kept above every other window, that
// shows one file: an image (anything GdkPixbuf reads) scaled to fit, else
// the start of a text file, else the file's name and size. It never takes
// the keyboard focus, so the window that opened it keeps reading the keys.
//
// The items are file URLs ("file:///..."); the panel shows the first. It
// only reads the file: nothing is run on it.
//
// Main thread only.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// What the panel shows of a file (the GTK panel's content, decided apart
// from GTK so that tests read it).
struct PreviewContent {
  enum class Kind { Image, Text, Summary } kind = Kind::Summary;
  std::string title;  // the file's name
  std::string text;   // Text: the start of the file; Summary: the size line
};

class PreviewPanel {
 public:
  virtual ~PreviewPanel() = default;
  // Shown in front (without the focus).
  virtual void order_front() = 0;
  // The shown file follows `items`; an empty list leaves the panel empty.
  virtual void reload(const std::vector<std::string>& items) = 0;
  // Hidden; showing it again shows the same items.
  virtual void order_out() = 0;
  virtual bool visible() const = 0;
  // What it shows now (Summary with an empty title when it has no item).
  virtual PreviewContent content() const = 0;
};

// The desktop's previewer when it has one (platform/gnome_previewer.h), else
// our own panel; made on first use; none without a display.
PreviewPanel* desktop_preview_panel();
// Our own panel (a GTK window), made on first use; none without a display.
PreviewPanel* own_preview_panel();

// The longest start of a text file shown.
inline constexpr std::size_t kPreviewTextBytes = 16 * 1024;

// `path` read as text (its first kPreviewTextBytes, cut at a whole
// character) when it is UTF-8 without NUL bytes, else its summary ("Folder",
// "<n> bytes", or "Cannot read: <error>"). Images are the GTK panel's to
// recognise first.
PreviewContent preview_text_or_summary(const std::string& path);

}  // namespace platform
