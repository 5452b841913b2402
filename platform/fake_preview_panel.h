#pragma once
// A preview panel for tests: records what it is asked, one line per call
// ("order_front", "reload file:///a.txt", "order_out").
#include <string>
#include <vector>

#include "platform/preview_panel.h"

namespace platform {

class FakePreviewPanel : public PreviewPanel {
 public:
  void order_front() override {
    calls.push_back("order_front");
    shown = true;
  }
  void reload(const std::vector<std::string>& items) override {
    std::string line = "reload";
    for (const auto& item : items) line += " " + item;
    calls.push_back(line);
  }
  void order_out() override {
    calls.push_back("order_out");
    shown = false;
  }
  bool visible() const override { return shown; }
  PreviewContent content() const override { return {}; }

  std::vector<std::string> calls;
  bool shown = false;
};

}  // namespace platform
