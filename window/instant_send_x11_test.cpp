// Instant send's copy on a real X server: the synthetic Control+C reaches
// the focused client, which copies its selection; the pasteboard's text read
// afterwards is what that client copied.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "window/instant_send_pasteboard.h"

// X11's headers last: they define macros (None, Status, Bool).
#include "platform/x11_test_support.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

namespace window {
namespace {

// A focused client that copies "copied words" to CLIPBOARD when it gets
// Control+C, and then serves that text to whoever asks.
class CopyingClient {
 public:
  // The thread starts in the body, when all members, including the flags declared after it, are
  // initialised.
  CopyingClient() : display_(client_.display()), window_(client_.window()) {
    thread_ = std::thread([this] { serve(); });
  }
  // The loop sees the flag within one pass, and the join comes before client_ is destroyed, whose
  // display the thread uses.
  ~CopyingClient() {
    stop_ = true;
    thread_.join();
  }

  // Written by the serving thread and polled by the test.
  std::atomic<bool> copied{false};

 private:
  void serve() {
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom targets = XInternAtom(display_, "TARGETS", False);
    const std::string text = "copied words";
    while (!stop_) {
      // XNextEvent blocks on an empty queue, so the queue is checked first; otherwise the loop
      // might never see stop_.
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_c && (event.xkey.state & ControlMask)) {
        // The event's own time is used, and the owner is read back afterwards because the server
        // ignores a request with an outdated time.
        XSetSelectionOwner(display_, clipboard, window_, event.xkey.time);
        XSync(display_, False);
        copied = XGetSelectionOwner(display_, clipboard) == window_;
      } else if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        // A requestor may first ask which formats are on offer. The answer is a list of three
        // atoms in format 32, for which Xlib expects an array of longs, as Atom is.
        if (request.target == targets) {
          const Atom offered[] = {targets, utf8, XA_STRING};
          XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 3);
        } else if (request.target == utf8 || request.target == XA_STRING) {
          XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else {
          // No property in the reply tells the requestor that this target is refused.
          reply.property = 0;
        }
        // Sent after the property is written, since the requestor reads it when this event
        // arrives.
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
      }
    }
  }

  // Declared before display_ and window_, which are initialised from it.
  platform::testing_x11::FocusedClient client_;
  Display* display_;
  ::Window window_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

TEST(InstantSendOnX, TheCopyKeystrokeReachesTheFocusedClientAndItsTextIsRead) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  // Locals are destroyed in reverse order, so the client's thread ends before the server does.
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  CopyingClient client;
  ASSERT_TRUE(send_copy_keystroke());
  // The keystroke arrives asynchronously: reading before the client owns the clipboard would miss
  // its text. The limit turns a lost key into a failure, not a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!client.copied && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(client.copied);
  auto text = read_pasteboard_text();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "copied words");
}

}  // namespace
}  // namespace window
