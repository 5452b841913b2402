#pragma once
// The desktop's keys on X11, on a connection of their own:
//   hot keys   XGrabKey on the root window, asynchronous, once with each of
//              Caps Lock and Num Lock on and off; BadAccess means another
//              client holds the combination
//   raw keys   XInput2 (2.1 or later) raw key events on the root window,
//              which X delivers whatever holds a grab
//   held keys  synchronous XGrabKey: the keyboard freezes at the press until
//              XAllowEvents answers AsyncKeyboard (swallow) or
//              ReplayKeyboard (pass on to the focus window)
// A key event may arrive twice, as a raw event and as a core KeyPress or
// KeyRelease (while a grab of this connection is active) with the same key
// code and server time, or only as the core event (X does not send raw
// events to the root selection of the client whose grab is active); the
// handler sees it once, from whichever comes first, and the other takes the
// same answer. Events X delivers while this connection's grab is active but
// after it has been replayed reach no one here: after a replay the keys
// reported down that are no longer down are reported released.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <atomic>
#include <string>
#include <vector>

#include "platform/global_keys.h"

struct _XDisplay;

namespace platform {

class X11GlobalKeys final : public GlobalKeys {
 public:
  // `display_name` empty: the DISPLAY environment variable.
  explicit X11GlobalKeys(std::string display_name = {});
  ~X11GlobalKeys() override;

  bool connect() override;
  GrabStatus grab_hot_key(std::uint32_t id, KeyChord chord) override;
  void ungrab_hot_key(std::uint32_t id) override;
  bool set_hot_key_handler(std::function<void(std::uint32_t id)> handler) override;
  void set_held_keys(std::vector<KeyChord> keys) override;
  sorvane::Result<void> select_raw_keys() override;
  sorvane::Result<void> run(const GlobalKeyHandlers& handlers) override;
  void stop() override;

 private:
  struct Placed {
    unsigned code = 0;
    unsigned modifiers = 0;
  };
  // One key event handled from one of its two forms; the other form, when
  // it comes, takes the same answer instead of being handled again.
  struct Decision {
    unsigned code;
    unsigned long time;
    bool pressed;
    bool swallow;
    bool from_raw;
  };

  bool connect_locked();
  void load_keymap_locked();
  unsigned code_of_locked(KeySymbol symbol) const;
  KeySymbol symbol_of_locked(unsigned code) const;
  GrabStatus place_locked(unsigned code, unsigned modifiers, bool held);
  void remove_locked(const Placed& placed);
  void place_held_locked();
  void replace_all_locked();
  void wake();
  bool take_decision(unsigned code, unsigned long time, bool pressed, bool from_raw, bool& swallow);
  void remember(Decision decision);
  void on_key(const GlobalKeyHandlers& handlers, unsigned code, unsigned long time, bool pressed, bool core,
              unsigned state);

  const std::string display_name_;
  std::mutex mutex_;  // every Xlib call on display_
  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  int xi_opcode_ = -1;
  int min_code_ = 0;
  std::vector<KeySymbol> keymap_;  // level-0 symbol by key code - min_code_
  std::map<std::uint32_t, KeyChord> hot_keys_;
  std::map<std::uint32_t, Placed> hot_placed_;
  std::vector<KeyChord> held_;
  std::vector<Placed> held_placed_;
  std::function<void(std::uint32_t)> hot_key_handler_;
  std::deque<Decision> decisions_;  // run()'s thread only
  std::set<unsigned> down_;         // keys reported pressed and not released; run()'s thread only
  std::set<unsigned> hot_down_;     // hot keys pressed and not released; run()'s thread only
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
};

}  // namespace platform
