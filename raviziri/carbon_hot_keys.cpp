/*
 * Turns combo bindings from the registry into desktop key grabs and turns a press back into a
 * binding name. Registration empties the grab list and the id table, then walks the bindings and
 * refills both as grabs succeed. The key layer reports a press by id alone; the event handler
 * looks that id up and hands the name to the callback given at construction. List and table have
 * separate locks, nested list then table while clearing and taken one after the other while
 * filling.
 */
#include <iostream>
#include <mutex>

#include "platform/log.h"
#include "raviziri/raviziri.h"

namespace raviziri {

namespace {

constexpr const char* kPrefix = "[raviziri/carbon]: ";

void report_failure(std::ostream& err, const std::string& name) {
  err << "[shortcut_handler]: failed to register Carbon hotkey for '" << name << "'" << std::endl;
}

}  // namespace

CarbonHotKeys::CarbonHotKeys(platform::GlobalKeys& keys, shortcut_handler::ShortcutRegistry& registry,
                             std::function<void(const std::string&)> forward, std::ostream* out, std::ostream* err)
    : keys_(keys), registry_(registry), out_(out), err_(err) {
  hotkey_callback_ = std::move(forward);
}

void CarbonHotKeys::register_carbon_hotkeys() {
  std::ostream& out = out_ ? *out_ : std::cout;
  std::ostream& err = err_ ? *err_ : std::cerr;
  {
    std::unique_lock list(registered_mutex_);
    for (const RegisteredHotKey& hot_key : registered_hotkeys_) keys_.ungrab_hot_key(hot_key.id);
    registered_hotkeys_.clear();
    {
      std::unique_lock ids(ids_mutex_);
      hotkey_ids_.clear();
    }
    platform::log_stream(platform::LogLevel::Debug, out) << kPrefix << "unregistered all hotkeys" << std::endl;
  }

  // The registry's read lock is held while grabbing; the grabs take only
  // this object's locks and the display's.
  registry_.read([&](const std::unordered_map<std::string, shortcut_handler::ShortcutBinding>& bindings) {
    for (const auto& [name, binding] : bindings) {
      // Only a two-sided global combo becomes a grab; one with ambi off is skipped here without a
      // message.
      if (!binding.global || !binding.ambi || binding.kind != shortcut_handler::BindingKind::Combo || !binding.combo) {
        continue;
      }
      // The flag is set only on success, so a failed install is tried again for the next eligible
      // binding, each reporting its own failure. This comes before an id is drawn, so such a
      // failure uses none up.
      if (!handler_installed_.load()) {
        if (!keys_.set_hot_key_handler([this](std::uint32_t id) { hotkey_event_handler(id); })) {
          err << kPrefix << "failed to install handler: " << platform::grab_status_text(platform::GrabStatus::NoDisplay)
              << std::endl;
          report_failure(err, name);
          continue;
        }
        handler_installed_.store(true);
      }
      // The id is drawn before the grab, so a refused grab leaves a gap in the numbers.
      const std::uint32_t id = next_id_.fetch_add(1);
      const auto symbol = shortcut_handler::symbol_for_key_code(binding.combo->key);
      const platform::GrabStatus status =
          symbol ? keys_.grab_hot_key(id, {*symbol, shortcut_handler::grab_modifiers(binding.combo->mask)})
                 : platform::GrabStatus::NoKey;
      if (status != platform::GrabStatus::Ok) {
        err << kPrefix << "failed to register '" << name << "': " << platform::grab_status_text(status) << std::endl;
        report_failure(err, name);
        continue;
      }
      {
        std::unique_lock ids(ids_mutex_);
        hotkey_ids_[id] = name;
      }
      {
        std::unique_lock list(registered_mutex_);
        registered_hotkeys_.push_back({name, id});
      }
      platform::log_stream(platform::LogLevel::Debug, out) << kPrefix << "registered '" << name << "'" << std::endl;
    }
  });
}

void CarbonHotKeys::hotkey_event_handler(std::uint32_t id) {
  // The name is copied out so that the id lock is released before the callback runs.
  std::string name;
  {
    std::shared_lock ids(ids_mutex_);
    auto it = hotkey_ids_.find(id);
    if (it == hotkey_ids_.end()) return;
    name = it->second;
  }
  std::shared_lock callback(callback_mutex_);
  if (hotkey_callback_) hotkey_callback_(name);
}

std::vector<RegisteredHotKey> CarbonHotKeys::registered() const {
  std::shared_lock list(registered_mutex_);
  return registered_hotkeys_;
}

}  // namespace raviziri
