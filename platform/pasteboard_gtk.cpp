/*
 * Reads what other programs offer on the desktop clipboard and makes this program its owner on a
 * write or clear. GTK is reached only on the main loop, through call_on_main_loop or an idle
 * source, while the change count and the ownership mark are atomics readable from other threads.
 * Taking over hands GTK a heap-allocated Offer: provide supplies its data when someone pastes, and
 * release frees it once it is replaced. Generation numbers tie each Offer to the ownership mark.
 */
#include <gtk/gtk.h>

#include <cstring>
#include <utility>

#include "platform/main_loop_call.h"
#include "platform/pasteboard.h"

namespace platform {
namespace {

// GTK hands this number back to provide, so it must match what write() registered for the target.
// Several text targets share kText.
enum TargetInfo : guint { kText = 1, kHtml, kRtf, kUris, kPng };

constexpr const char* kHtmlTarget = "text/html";
constexpr const char* kRtfTarget = "text/rtf";
constexpr const char* kPngTarget = "image/png";

GtkClipboard* display_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

// Bytes of one target, or none.
std::optional<std::string> wait_for_bytes(GtkClipboard* clipboard, const char* target) {
  // The wait runs the main loop, so other events and callbacks can be handled before it returns.
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  if (data == nullptr) return std::nullopt;
  std::optional<std::string> bytes;
  const gint length = gtk_selection_data_get_length(data);
  // A negative length means the data could not be fetched; length 0 is a real, empty result.
  // Passing the length keeps zero bytes inside the data.
  if (length >= 0) {
    bytes.emplace(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), static_cast<std::size_t>(length));
  }
  gtk_selection_data_free(data);
  return bytes;
}

// Some programs offer text/html as UTF-16 with a byte-order mark.
std::string html_as_utf8(std::string bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The two mark bytes are skipped: FF FE 3C 00 leaves 3C 00, which becomes the single byte 3C.
    // Bytes without the mark, or that fail to convert, are returned unchanged.
    gsize written = 0;
    gchar* utf8 = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                            &written, nullptr);
    if (utf8 != nullptr) {
      std::string converted(utf8, written);
      g_free(utf8);
      return converted;
    }
  }
  return bytes;
}

// Only declared here, so the inline methods below go through new_offer and delete_offer, whose
// bodies follow the full definition.
struct Offer;

class GtkPasteboard : public Pasteboard {
 public:
  sorvane::Result<void> clear() override {
    return call_on_main_loop([this]() -> sorvane::Result<void> {
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return sorvane::err("no display to reach the clipboard");
      watch(clipboard);
      // Owning the selection with an empty target list: the previous owner's
      // content is gone and nothing replaces it. The list pointer must not be
      // null even when it holds no entry.
      static const GtkTargetEntry no_targets[1] = {};
      // Incremented before use, so numbers start at 1 and 0 is free to mean "not owned". A failed
      // takeover just leaves a gap.
      const std::uint64_t generation = ++generation_;
      auto* offer = new_offer(generation, {});
      if (!gtk_clipboard_set_with_data(clipboard, no_targets, 0, provide, release, offer)) {
        delete_offer(offer);
        return sorvane::err("the clipboard could not be taken over");
      }
      // Stored after the takeover, because GTK releases this program's previous offer during it
      // and that may set the value to 0.
      owned_generation_.store(generation);
      return sorvane::ok();
    });
  }

  std::uint64_t change_count() const override {
    // The first poll only asks for the watch, and changes before the handler is connected are not
    // counted. Compare two readings; do not take the count as a total.
    if (!watching_.load(std::memory_order_acquire)) const_cast<GtkPasteboard*>(this)->request_watch();
    return changes_.load(std::memory_order_acquire);
  }

  PasteboardKinds available() override {
    return call_on_main_loop([this]() -> PasteboardKinds {
      PasteboardKinds kinds;
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return kinds;
      watch(clipboard);
      GdkAtom* targets = nullptr;
      gint count = 0;
      if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return kinds;
      kinds.text = gtk_targets_include_text(targets, count);
      // FALSE accepts every image format GdkPixbuf can read, not just those it can write; read_png
      // turns them into PNG.
      kinds.image = gtk_targets_include_image(targets, count, FALSE);
      kinds.files = gtk_targets_include_uri(targets, count);
      for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(targets[i]);
        if (std::strcmp(name, kHtmlTarget) == 0) kinds.html = true;
        if (std::strcmp(name, kRtfTarget) == 0 || std::strcmp(name, "application/rtf") == 0) kinds.rtf = true;
        g_free(name);
      }
      g_free(targets);
      return kinds;
    });
  }

  std::optional<std::string> read_text() override {
    return call_on_main_loop([]() -> std::optional<std::string> {
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return std::nullopt;
      gchar* text = gtk_clipboard_wait_for_text(clipboard);
      if (text == nullptr) return std::nullopt;
      std::string copy(text);
      g_free(text);
      return copy;
    });
  }

  std::optional<std::string> read_html() override {
    return call_on_main_loop([]() -> std::optional<std::string> {
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return std::nullopt;
      auto bytes = wait_for_bytes(clipboard, kHtmlTarget);
      if (!bytes) return std::nullopt;
      return html_as_utf8(std::move(*bytes));
    });
  }

  std::optional<std::string> read_rtf() override {
    return call_on_main_loop([]() -> std::optional<std::string> {
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return std::nullopt;
      // An empty text/rtf still counts as found; the second name, which available() also accepts,
      // is tried only when the first gives none.
      if (auto bytes = wait_for_bytes(clipboard, kRtfTarget)) return bytes;
      return wait_for_bytes(clipboard, "application/rtf");
    });
  }

  std::optional<std::vector<std::string>> read_file_uris() override {
    return call_on_main_loop([]() -> std::optional<std::vector<std::string>> {
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return std::nullopt;
      gchar** uris = gtk_clipboard_wait_for_uris(clipboard);
      if (uris == nullptr) return std::nullopt;
      std::vector<std::string> list;
      for (gchar** uri = uris; *uri != nullptr; ++uri) list.emplace_back(*uri);
      g_strfreev(uris);
      if (list.empty()) return std::nullopt;
      return list;
    });
  }

  std::optional<std::string> read_png() override {
    return call_on_main_loop([]() -> std::optional<std::string> {
      GtkClipboard* clipboard = display_clipboard();
      if (!clipboard) return std::nullopt;
      // PNG as offered is taken as it is; any other image (TIFF, ...) goes
      // through GdkPixbuf and is encoded as PNG.
      if (auto png = wait_for_bytes(clipboard, kPngTarget); png && !png->empty()) return png;
      GdkPixbuf* image = gtk_clipboard_wait_for_image(clipboard);
      if (image == nullptr) return std::nullopt;
      gchar* buffer = nullptr;
      gsize size = 0;
      std::optional<std::string> png;
      if (gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) {
        png.emplace(buffer, size);
        g_free(buffer);
      }
      g_object_unref(image);
      return png;
    });
  }

  sorvane::Result<void> write(const PasteboardContents& contents) override;

  bool owns_contents() override { return owned_generation_.load() != 0; }

  // Called back by GTK on the main thread.
  static void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data);
  static void release(GtkClipboard*, gpointer data);

 private:
  // Counts owner changes from now on; main thread.
  void watch(GtkClipboard* clipboard) {
    // available(), write(), clear() and the idle source all come here; a second handler would
    // count each change twice.
    if (connected_) return;
    connected_ = true;
    g_signal_connect(clipboard, "owner-change", G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                       static_cast<GtkPasteboard*>(self)->changes_.fetch_add(1, std::memory_order_release);
                     }),
                     this);
    // Set after the handler is connected, so change_count() stops asking only once changes are
    // being counted.
    watching_.store(true, std::memory_order_release);
  }
  // From the watcher's poll: connects on the main loop without waiting.
  void request_watch() {
    // Further polls return here while the idle source is pending, and for good once it has
    // connected.
    if (requested_.exchange(true)) return;
    // An idle source of the default context: it runs on the main loop, never
    // on the polling thread.
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* pasteboard = static_cast<GtkPasteboard*>(self);
          if (GtkClipboard* clipboard = display_clipboard()) {
            pasteboard->watch(clipboard);
          } else {
            pasteboard->requested_.store(false);  // no display yet: the next poll asks again
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

  Offer* new_offer(std::uint64_t generation, PasteboardContents contents);
  static void delete_offer(Offer* offer);

  friend struct Offer;
  std::atomic<std::uint64_t> changes_{0};
  std::atomic<bool> watching_{false};
  std::atomic<bool> requested_{false};
  bool connected_ = false;  // main thread
  // Each write or clear takes a new generation; the program owns the
  // contents while the generation it took last is still the one offered.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> owned_generation_{0};
};

// The user data GTK passes to provide and release. It holds its own copy of the contents because
// pastes come after write() has returned.
struct Offer {
  GtkPasteboard* pasteboard;
  std::uint64_t generation;
  PasteboardContents contents;
};

Offer* GtkPasteboard::new_offer(std::uint64_t generation, PasteboardContents contents) {
  return new Offer{this, generation, std::move(contents)};
}
void GtkPasteboard::delete_offer(Offer* offer) { delete offer; }

// Runs when a program asks for one of the offered targets; data is the Offer, alive until release.
// A missing kind leaves the selection unset, so the request gets no data.
void GtkPasteboard::provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const PasteboardContents& contents = static_cast<Offer*>(data)->contents;
  auto set_bytes = [selection](const std::string& bytes) {
    // 8 is the unit size in bits, so the data goes out as plain bytes. GTK takes a copy.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  };
  switch (info) {
    case kText:
      // With -1 GTK measures the text itself, up to the first zero byte, and converts it to the
      // text target asked for.
      if (contents.text) gtk_selection_data_set_text(selection, contents.text->c_str(), -1);
      break;
    case kHtml:
      if (contents.html) set_bytes(*contents.html);
      break;
    case kRtf:
      if (contents.rtf) set_bytes(*contents.rtf);
      break;
    case kUris: {
      std::vector<gchar*> uris;
      for (const std::string& uri : contents.file_uris) uris.push_back(const_cast<gchar*>(uri.c_str()));
      uris.push_back(nullptr);
      gtk_selection_data_set_uris(selection, uris.data());
      break;
    }
    case kPng:
      if (contents.png) set_bytes(*contents.png);
      break;
    default: break;
  }
}

void GtkPasteboard::release(GtkClipboard*, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  // Another owner took over (or this program wrote again): the offer is
  // dropped; ownership ends only if it was the latest offer.
  std::uint64_t expected = offer->generation;
  // If offer 1 is released after 2 was stored, the exchange finds 2 and leaves it; releasing offer
  // 2 then finds 2 and sets 0.
  offer->pasteboard->owned_generation_.compare_exchange_strong(expected, 0);
  delete offer;
}

sorvane::Result<void> GtkPasteboard::write(const PasteboardContents& contents) {
  // contents can be captured by reference because the caller waits until the lambda has run.
  return call_on_main_loop([this, &contents]() -> sorvane::Result<void> {
    GtkClipboard* clipboard = display_clipboard();
    if (!clipboard) return sorvane::err("no display to reach the clipboard");
    watch(clipboard);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (contents.text) gtk_target_list_add_text_targets(list, kText);
    if (contents.html) gtk_target_list_add(list, gdk_atom_intern_static_string(kHtmlTarget), 0, kHtml);
    if (contents.rtf) gtk_target_list_add(list, gdk_atom_intern_static_string(kRtfTarget), 0, kRtf);
    if (!contents.file_uris.empty()) gtk_target_list_add_uri_targets(list, kUris);
    if (contents.png) gtk_target_list_add(list, gdk_atom_intern_static_string(kPngTarget), 0, kPng);
    gint count = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // Checked before a generation is taken, so contents with no kind set leave the current owner
    // and its offer untouched.
    if (count == 0) {
      gtk_target_table_free(table, count);
      return sorvane::err("nothing to put on the clipboard");
    }
    const std::uint64_t generation = ++generation_;
    auto* offer = new_offer(generation, contents);
    // On failure GTK does not keep the offer and calls nothing back.
    const gboolean taken =
        gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), provide, release, offer);
    // Freed whether or not the takeover worked, as GTK keeps its own copy of the targets.
    gtk_target_table_free(table, count);
    if (!taken) {
      delete_offer(offer);
      return sorvane::err("the clipboard could not be taken over");
    }
    owned_generation_.store(generation);
    return sorvane::ok();
  });
}

}  // namespace

Pasteboard& general_pasteboard() {
  // Built on the first call and shared by all callers, so they see one change count. Its static
  // lifetime keeps the pointers held by the signal handler and the Offers valid while the program
  // runs.
  static GtkPasteboard pasteboard;
  return pasteboard;
}

}  // namespace platform
