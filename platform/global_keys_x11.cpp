/*
 * Claims key combinations on an X server and turns its key events into calls of the caller's
 * handlers. One thread stays in run(), which reads events and hands each key to on_key(); other
 * threads may change the grabs meanwhile, because mutex_ covers the connection and the grab
 * tables, and wake() brings the loop out of poll(). The chords asked for (hot_keys_, held_) are
 * kept apart from the grabs placed for them (hot_placed_, held_placed_), so that a new keyboard
 * mapping can place them afresh. Methods ending in _locked expect mutex_ to be held by the caller.
 */
#include "platform/global_keys_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "platform/x11_connection.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The Lock and NumLock combinations every grab is placed with, so that the
// key works whatever their state.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Past this many the oldest decision is dropped: an event that comes in one form only leaves a
// decision that nothing ever takes.
constexpr std::size_t kDecisionMemory = 32;

// A grab of `code` with `modifiers` and each lock variant, checked on the
// request itself: the status comes back with the request's own error, not
// through Xlib's error handler, which the toolkit swaps around its error
// traps on another thread. Any variant refused: every variant let go again.
bool grab_checked(Display* display, ::Window root, unsigned code, unsigned modifiers, bool held) {
  // This is the connection under `display`, not a second one, so the grabs belong to the same
  // client and XUngrabKey can undo them.
  xcb_connection_t* connection = XGetXCBConnection(display);
  std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
  for (std::size_t i = 0; i < kLockVariants.size(); ++i) {
    // All four requests go out before the first answer is awaited, which saves waiting for the
    // server once per variant. Only the keyboard is ever frozen, and only for a held key; the
    // pointer stays asynchronous.
    cookies[i] = xcb_grab_key_checked(
        connection, 0, static_cast<xcb_window_t>(root), static_cast<std::uint16_t>(modifiers | kLockVariants[i]),
        static_cast<xcb_keycode_t>(code), XCB_GRAB_MODE_ASYNC, held ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC);
  }
  bool refused = false;
  // The loop does not stop at the first refusal: each cookie has its own answer to collect, and
  // each error returned is the caller's to free.
  for (const auto& cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
      refused = true;
      std::free(error);
    }
  }
  return !refused;
}

}  // namespace

std::string grab_status_text(GrabStatus status) {
  switch (status) {
    case GrabStatus::Ok: return "ok";
    case GrabStatus::Taken: return "BadAccess (another client holds this combination)";
    case GrabStatus::NoKey: return "no key of the keyboard layout carries this key";
    case GrabStatus::NoDisplay: return "no X display";
  }
  return "unknown";
}

X11GlobalKeys::X11GlobalKeys(std::string display_name) : display_name_(std::move(display_name)) {}

// run() must have returned before this, since it uses the connection and the pipe closed here.
X11GlobalKeys::~X11GlobalKeys() {
  std::lock_guard lock(mutex_);
  if (display_ != nullptr) XConnectionCloser{}(display_);
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

bool X11GlobalKeys::connect() {
  std::lock_guard lock(mutex_);
  return connect_locked();
}

bool X11GlobalKeys::connect_locked() {
  if (display_ != nullptr) return true;
  XConnection display = open_x_connection(display_name_.empty() ? nullptr : display_name_.c_str());
  if (display == nullptr) return false;
  // display_ is still null here, so a failure leaves the object unconnected and the next call
  // tries again.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  root_ = DefaultRootWindow(display.get());
  // Without it the server repeats a held key as a release and a press, and
  // a repeat cannot be told from a second press.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display.get(), True, &detectable);
  display_ = display.release();  // closed by the destructor
  load_keymap_locked();
  return true;
}

void X11GlobalKeys::load_keymap_locked() {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  int per_code = 0;
  KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  min_code_ = min_code;
  // The server sends per_code symbols for each key, and only the first of each group is kept. With
  // min_code 8 and per_code 7, key code 10 has index 2 and takes symbols[14]. Without an answer
  // the table stays all zeros, and every lookup misses.
  keymap_.assign(static_cast<std::size_t>(max_code - min_code + 1), 0);
  if (symbols != nullptr) {
    for (std::size_t i = 0; i < keymap_.size(); ++i) {
      keymap_[i] = static_cast<KeySymbol>(symbols[i * static_cast<std::size_t>(per_code)]);
    }
    XFree(symbols);
  }
}

// The lowest key code wins when several keys carry the symbol. Zero can mean "not found" because X
// key codes start at 8, and symbol 0 is refused because it marks keys without a symbol.
unsigned X11GlobalKeys::code_of_locked(KeySymbol symbol) const {
  for (std::size_t i = 0; i < keymap_.size(); ++i) {
    if (keymap_[i] == symbol && symbol != 0) return static_cast<unsigned>(min_code_) + static_cast<unsigned>(i);
  }
  return 0;
}

KeySymbol X11GlobalKeys::symbol_of_locked(unsigned code) const {
  // Checked before the subtraction, which is unsigned and would wrap to a huge index.
  if (code < static_cast<unsigned>(min_code_)) return 0;
  const std::size_t index = code - static_cast<unsigned>(min_code_);
  return index < keymap_.size() ? keymap_[index] : 0;
}

GrabStatus X11GlobalKeys::place_locked(unsigned code, unsigned modifiers, bool held) {
  if (grab_checked(display_, root_, code, modifiers, held)) return GrabStatus::Ok;
  // Some variants may have been granted: if another client holds only the NumLock one, the other
  // three are ours by now. Ungrabbing all four leaves no half-placed combination behind.
  remove_locked({code, modifiers});
  return GrabStatus::Taken;
}

void X11GlobalKeys::remove_locked(const Placed& placed) {
  for (unsigned lock : kLockVariants) {
    XUngrabKey(display_, static_cast<int>(placed.code), placed.modifiers | lock, root_);
  }
  sync_and_take_x_error(display_);
}

// Needed after grab changes too: while another thread waits for a reply, Xlib may read events off
// the socket into its own queue, where poll() cannot see them. The pipe does not block, and a
// failed write to a full one loses nothing, as the bytes already in it end the poll.
void X11GlobalKeys::wake() {
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }
}

GrabStatus X11GlobalKeys::grab_hot_key(std::uint32_t id, KeyChord chord) {
  std::lock_guard lock(mutex_);
  if (!connect_locked()) return GrabStatus::NoDisplay;
  // The id's old grab goes first, so after NoKey or Taken the id holds no combination at all.
  if (auto it = hot_placed_.find(id); it != hot_placed_.end()) {
    remove_locked(it->second);
    hot_placed_.erase(it);
    hot_keys_.erase(id);
  }
  const unsigned code = code_of_locked(chord.symbol);
  if (code == 0) return GrabStatus::NoKey;
  const GrabStatus status = place_locked(code, chord.modifiers, false);
  if (status == GrabStatus::Ok) {
    hot_keys_[id] = chord;
    hot_placed_[id] = {code, chord.modifiers};
  }
  wake();
  return status;
}

void X11GlobalKeys::ungrab_hot_key(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = hot_placed_.find(id);
  if (it == hot_placed_.end()) return;
  remove_locked(it->second);
  hot_placed_.erase(it);
  hot_keys_.erase(id);
  // A held key on the same combination shared that grab: place it again.
  place_held_locked();
  wake();
}

// This handler is used only when the handlers given to run() have no hot_key of their own.
bool X11GlobalKeys::set_hot_key_handler(std::function<void(std::uint32_t)> handler) {
  std::lock_guard lock(mutex_);
  if (!connect_locked()) return false;
  hot_key_handler_ = std::move(handler);
  return true;
}

void X11GlobalKeys::place_held_locked() {
  for (const Placed& placed : held_placed_) {
    // A client has one grab per key and modifiers, so ungrabbing a combination that is also a hot
    // key would take the hot key's grab away.
    const bool is_hot_key = std::any_of(hot_placed_.begin(), hot_placed_.end(), [&](const auto& hot) {
      return hot.second.code == placed.code && hot.second.modifiers == placed.modifiers;
    });
    if (!is_hot_key) remove_locked(placed);
  }
  held_placed_.clear();
  for (const KeyChord& chord : held_) {
    const unsigned code = code_of_locked(chord.symbol);
    if (code == 0) continue;
    // A combination another client holds cannot be held back; its presses
    // are still seen as raw keys.
    if (place_locked(code, chord.modifiers, true) == GrabStatus::Ok) held_placed_.push_back({code, chord.modifiers});
  }
}

void X11GlobalKeys::set_held_keys(std::vector<KeyChord> keys) {
  std::lock_guard lock(mutex_);
  if (!connect_locked()) return;
  if (keys == held_) return;
  held_ = std::move(keys);
  place_held_locked();
  wake();
}

// Placed grabs name key codes, which a new mapping can give to other symbols, so they are dropped
// and worked out again from the chords. A hot key with no key in the new mapping stays in
// hot_keys_ and is tried again at the next change.
void X11GlobalKeys::replace_all_locked() {
  for (auto& [id, placed] : hot_placed_) remove_locked(placed);
  hot_placed_.clear();
  load_keymap_locked();
  for (const auto& [id, chord] : hot_keys_) {
    const unsigned code = code_of_locked(chord.symbol);
    if (code != 0 && place_locked(code, chord.modifiers, false) == GrabStatus::Ok) {
      hot_placed_[id] = {code, chord.modifiers};
    }
  }
  place_held_locked();
}

sorvane::Result<void> X11GlobalKeys::select_raw_keys() {
  std::lock_guard lock(mutex_);
  if (!connect_locked()) return sorvane::err("no X display");
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error)) {
    return sorvane::err("the X server has no XInput extension");
  }
  // XIQueryVersion reads these as the version the client wants and writes back the one the server
  // grants.
  int major = 2;
  int minor = 1;
  if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    return sorvane::err("the X server's XInput is older than 2.1");
  }
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  XISelectEvents(display_, root_, &mask, 1);
  if (sync_and_take_x_error(display_) != 0) return sorvane::err("raw key events cannot be selected");
  wake();
  return sorvane::ok();
}

void X11GlobalKeys::stop() {
  // Set before the wake, so the loop finds it when poll() returns. If no run() is active, the flag
  // waits and makes the next one return at once.
  stopping_.store(true);
  std::lock_guard lock(mutex_);
  wake();
}

// Finds the answer given to the other form of an event and removes it, so it serves once. A raw
// press of code 44 at time 1000 is remembered with from_raw true; the core press 44/1000 asks for
// from_raw true and gets it. Without a match `swallow` is left as it was.
bool X11GlobalKeys::take_decision(unsigned code, unsigned long time, bool pressed, bool from_raw, bool& swallow) {
  for (auto it = decisions_.begin(); it != decisions_.end(); ++it) {
    if (it->code == code && it->time == time && it->pressed == pressed && it->from_raw == from_raw) {
      swallow = it->swallow;
      decisions_.erase(it);
      return true;
    }
  }
  return false;
}

void X11GlobalKeys::remember(Decision decision) {
  decisions_.push_back(decision);
  while (decisions_.size() > kDecisionMemory) decisions_.pop_front();
}

// Runs on run()'s thread without mutex_, which is taken only for lookups and Xlib calls. Handlers
// can therefore call back into this object without deadlock.
void X11GlobalKeys::on_key(const GlobalKeyHandlers& handlers, unsigned code, unsigned long time, bool pressed,
                           bool core, unsigned state) {
  KeySymbol symbol = 0;
  std::uint32_t hot_key = 0;
  bool is_hot_key = false;
  std::function<void(std::uint32_t)> installed;
  {
    std::lock_guard lock(mutex_);
    installed = hot_key_handler_;
    symbol = symbol_of_locked(code);
    if (core && pressed) {
      // Leaves out the locks and, above the low eight bits, the mouse buttons: Control with
      // NumLock is 0x14 and becomes 0x04, the value the grab was stored under.
      const unsigned modifiers = state & ~(LockMask | Mod2Mask) & 0xff;
      for (const auto& [id, placed] : hot_placed_) {
        if (placed.code == code && placed.modifiers == modifiers) {
          hot_key = id;
          is_hot_key = true;
          break;
        }
      }
    }
  }
  // A key held down comes again as presses alone (detectable auto-repeat,
  // asked for at connect): the hot key acts on its first press only, or
  // holding it would show and hide the launcher over and over.
  if (is_hot_key && !hot_down_.insert(code).second) is_hot_key = false;
  // Either form of the release arms the hot key again.
  if (!pressed) hot_down_.erase(code);
  if (is_hot_key) {
    if (handlers.hot_key) {
      handlers.hot_key(hot_key);
    } else if (installed) {
      installed(hot_key);
    }
  }

  // The other form of this event was handled already: take its answer.
  bool swallow = false;
  if (!take_decision(code, time, pressed, /*from_raw=*/core, swallow)) {
    // A release of a key not reported down was reported already (or its
    // press was never seen).
    if (!pressed && down_.erase(code) == 0) return;
    if (pressed) down_.insert(code);
    // The handler is told of releases too, but its answer counts for presses only.
    if (handlers.key) swallow = handlers.key({symbol, pressed}) && pressed;
    remember({code, time, pressed, swallow, /*from_raw=*/!core});
  }
  // Only a core press can have frozen the keyboard, so only that needs an answer to the server.
  if (!core || !pressed) return;
  std::vector<unsigned> released;
  {
    std::lock_guard lock(mutex_);
    // Must be reached for every core press, also one whose answer came from its raw form, or a
    // synchronous grab would keep the keyboard frozen.
    XAllowEvents(display_, swallow ? AsyncKeyboard : ReplayKeyboard, CurrentTime);
    if (!swallow) {
      // The replay has run by the time the server answers this query.
      std::array<char, 32> state{};
      XQueryKeymap(display_, state.data());
      for (unsigned held : down_) {
        // The key map has one bit per key code: code 44 is bit 4 of byte 5.
        if (held < 256 && (state[held / 8] & (1 << (held % 8))) == 0) released.push_back(held);
      }
      // Forgotten before being reported, so a release event that still arrives for such a key is
      // dropped above.
      for (unsigned key : released) down_.erase(key);
    } else {
      // Nothing here waits for a reply, so the request has to be pushed out or the keyboard stays
      // frozen until something else flushes.
      XFlush(display_);
    }
  }
  for (unsigned key : released) {
    KeySymbol released_symbol = 0;
    {
      std::lock_guard lock(mutex_);
      released_symbol = symbol_of_locked(key);
    }
    if (handlers.key) handlers.key({released_symbol, false});
  }
}

sorvane::Result<void> X11GlobalKeys::run(const GlobalKeyHandlers& handlers) {
  {
    std::lock_guard lock(mutex_);
    if (!connect_locked()) return sorvane::err("no X display");
  }
  const int x_fd = ConnectionNumber(display_);
  while (!stopping_.load()) {
    std::unique_lock lock(mutex_);
    // Events already in Xlib's queue do not make the socket readable, so the queue is checked
    // before each poll. The mutex is let go first, or no other thread could change a grab while
    // this one sleeps.
    if (XPending(display_) == 0) {
      lock.unlock();
      std::array<pollfd, 2> fds = {pollfd{x_fd, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
      ::poll(fds.data(), fds.size(), -1);
      char drain[64];
      // Emptied until the read would block; a byte left behind would end every later poll at once.
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      continue;
    }
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_ &&
        XGetEventData(display_, &event.xcookie)) {
      const int type = event.xcookie.evtype;
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      // Copied out because `raw` points into the event data freed just below.
      const unsigned code = static_cast<unsigned>(raw->detail);
      const unsigned long time = raw->time;
      XFreeEventData(display_, &event.xcookie);
      lock.unlock();
      if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        on_key(handlers, code, time, type == XI_RawKeyPress, /*core=*/false, 0);
      }
    } else if (event.type == KeyPress || event.type == KeyRelease) {
      lock.unlock();
      on_key(handlers, event.xkey.keycode, event.xkey.time, event.type == KeyPress, /*core=*/true, event.xkey.state);
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      // Modifier and pointer mappings do not change keymap_, so only a keyboard change places the
      // grabs again.
      if (event.xmapping.request == MappingKeyboard) replace_all_locked();
    }
  }
  // Cleared so that run() can be called again.
  stopping_.store(false);
  return sorvane::ok();
}

GlobalKeys& global_keys() {
  static X11GlobalKeys keys;
  return keys;
}

}  // namespace platform
