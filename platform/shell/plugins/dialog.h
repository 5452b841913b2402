#pragma once
// Native dialogs (GTK): messages, questions and file or folder choosers,
// callable from the back end and from the pages ("message", "ask",
// "confirm", "open", "save"). Under the GTK shell the pages' own alert and
// confirm calls also become native message and confirmation dialogs.
//
// Dialogs are modal and run on the main thread; called from another thread,
// the call is performed there and the caller waits.
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
  std::string title = {};
  std::string message = {};
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
  // Set for a question: the dialog has a second button and answers false
  // when it (or the close button) is chosen.
  std::optional<std::string> cancel_label = {};
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
  std::string title = {};
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string default_path = {};
  std::vector<FileFilter> filters = {};
};

// True when the OK button was chosen.
bool show_message_dialog(AppHandle& app, const MessageDialog& dialog);
// The chosen paths; none when the user cancelled.
std::optional<std::vector<std::string>> show_file_dialog(AppHandle& app, const FileDialog& dialog);

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  sorvane::Result<void> initialize(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;
};

}  // namespace platform::shell::plugins
