#pragma once
// Panels for tests: every step is recorded as one line ("set_level main 25"),
// style masks are kept per window and the test fires the delegate's events.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/panels.h"

namespace platform::shell {

class FakePanels : public Panels {
 public:
  sorvane::Result<void> convert(AppHandle& app, const std::string& label) override;
  void set_level(AppHandle& app, const std::string& label, int level) override;
  void set_collection_behavior(AppHandle& app, const std::string& label, unsigned long behavior) override;
  unsigned long style_mask(AppHandle& app, const std::string& label) override;
  void set_style_mask(AppHandle& app, const std::string& label, unsigned long mask) override;
  void set_delegate(AppHandle& app, const std::string& label, Delegate delegate) override;
  void add_vibrancy_view(AppHandle& app, const std::string& label) override;
  void clear_background(AppHandle& app, const std::string& label, double corner_radius) override;
  void show_as_key(AppHandle& app, const std::string& label) override;
  sorvane::Result<void> make_floating(AppHandle& app, const std::string& label) override;
  void order_front(AppHandle& app, const std::string& label) override;
  void order_out(AppHandle& app, const std::string& label) override;

  // The delegate of `label` hears `event`; false when it has none.
  bool fire(const std::string& label, std::string_view event);

  std::vector<std::string> calls() const;
  void clear_calls();

 private:
  void record(std::string line);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, unsigned long> style_masks_;
  std::map<std::string, Delegate> delegates_;
};

}  // namespace platform::shell
