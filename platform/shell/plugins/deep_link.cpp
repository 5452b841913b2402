/*
 * Makes the program the desktop's handler of its configured URL schemes and hands the URLs it is
 * opened with to the pages. initialize first settles the name, the program and the lower-case
 * schemes, since the entry's path and text are built from them; then it registers, and last it
 * looks for URLs in the launch arguments and listens for second launches. register_schemes does
 * the writing for the start and for the "register" and "unregister" commands alike. The commands
 * and the second-launch listener share registered_ and current_ under the mutex.
 */
#include "platform/shell/plugins/deep_link.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/plugins/desktop_entry.h"
#include "platform/shell/plugins/single_instance.h"

namespace platform::shell::plugins {

// The kernel gives the arguments as one block, each ended by a NUL: "vantrel\0--autostart\0"
// yields {"--autostart"}. An empty argument is kept as an empty string, and an unreadable file
// gives an empty list.
std::vector<std::string> process_arguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    auto end = all.find('\0', start);
    // The last argument may lack its NUL; it then runs to the end of the text.
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

namespace {

// The whole text of `path`; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Works byte by byte: "My App" becomes "my-app". The result has no '/' or space in it, so it stays
// a single file name and a single word for xdg-mime. The unsigned char parameter matters, because
// the character functions are undefined for negative values.
std::string lower_file_name(const std::string& app_name) {
  std::string file = app_name;
  std::transform(file.begin(), file.end(), file.begin(),
                 [](unsigned char c) { return std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-'; });
  return file;
}

}  // namespace

sorvane::Result<std::filesystem::path> DeepLinkPlugin::entry_path() const {
  auto data = xdg_data_home();
  if (!data) return data;
  return *data / "applications" / (lower_file_name(app_name_) + "-handler.desktop");
}

// Only computes a path and does not look at the disk: /usr/bin/vantrel with the name "Vantrel"
// gives /usr/share/applications/vantrel.desktop. It lacks the "-handler" suffix of entry_path, so
// the two names differ.
std::filesystem::path DeepLinkPlugin::installed_entry_path() const {
  return program_.parent_path().parent_path() / "share" / "applications" / (lower_file_name(app_name_) + ".desktop");
}

sorvane::Result<std::string> DeepLinkPlugin::default_handler(const std::string& scheme) const {
  auto run =
      run_program(Command{.program = options_.xdg_mime, .args = {"query", "default", "x-scheme-handler/" + scheme}},
                  RunOptions{.time_limit = std::chrono::seconds(10)});
  if (!run) return run.take_err();
  // The output ends in a newline, which has to go before the name can be compared with a file
  // name. With no default set the result is an empty string, which matches no entry.
  std::string name = run->out;
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

// The same name, program and schemes in the same order give the same bytes. register_schemes and
// register_at_start rely on this when they compare whole files to decide whether anything changed.
// "%u" goes in as a field code, since quoting it as an argument would turn it into literal text.
sorvane::Result<std::string> DeepLinkPlugin::entry_text(const std::vector<std::string>& schemes) const {
  SORVANE_ASSIGN_OR_RETURN(auto exec, exec_line(program_, {}, "%u"));
  std::string mime;
  for (const auto& scheme : schemes) mime += "x-scheme-handler/" + scheme + ";";
  return "[Desktop Entry]\nType=Application\nName=" + app_name_ + "\nExec=" + exec +
         "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
}

// `schemes` is the complete list wanted, not an addition: the entry is written anew from it, and
// an empty list removes the entry. Removing an entry that is not there is no error.
sorvane::Result<void> DeepLinkPlugin::register_schemes(const std::vector<std::string>& schemes, bool only_changes) {
  SORVANE_ASSIGN_OR_RETURN(auto path, entry_path());
  std::error_code error;
  if (schemes.empty()) {
    std::filesystem::remove(path, error);
    if (error) return sorvane::err("cannot remove " + path.string() + ": " + error.message());
    return sorvane::ok();
  }
  SORVANE_ASSIGN_OR_RETURN(auto entry, entry_text(schemes));
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return sorvane::err("cannot create " + path.parent_path().string() + ": " + error.message());
  // A missing entry reads as empty text, which never equals a built entry, so it is written.
  if (!only_changes || file_text(path) != entry) {
    if (auto done = write_file_atomically(path, entry, 0644); !done) return done;
  }
  // Make the entry the default handler of each scheme (mimeapps.list);
  // at start only where it is not already.
  for (const auto& scheme : schemes) {
    if (only_changes) {
      // When the query itself fails, the scheme is not skipped but set below.
      if (auto current = default_handler(scheme); current && *current == path.filename().string()) continue;
    }
    auto run = run_program(Command{.program = options_.xdg_mime,
                                   .args = {"default", path.filename().string(), "x-scheme-handler/" + scheme}},
                           RunOptions{.time_limit = std::chrono::seconds(10)});
    if (!run) return run.take_err();
    if (!run->status.success()) {
      return sorvane::err("xdg-mime failed for " + scheme + ": " + run->status.describe() + " " + run->err);
    }
  }
  return sorvane::ok();
}

// Has three outcomes: an installed program drops the handler entry, a start that matches the
// record does nothing, and any other start registers what differs and then updates the record.
sorvane::Result<void> DeepLinkPlugin::register_at_start(const std::filesystem::path& app_data) {
  std::error_code error;
  SORVANE_ASSIGN_OR_RETURN(auto path, entry_path());
  if (std::filesystem::exists(installed_entry_path(), error)) {
    // An installed program's own entry names its schemes, and the desktop's
    // MIME cache makes it their handler: nothing is written. A handler
    // entry left by a run from a build folder would send links there.
    std::filesystem::remove(path, error);
    return sorvane::ok();
  }
  // Without a data folder there is nowhere to keep a record, and with no schemes the call only
  // removes an old entry.
  if (app_data.empty() || options_.schemes.empty()) return register_schemes(options_.schemes, true);
  SORVANE_ASSIGN_OR_RETURN(auto entry, entry_text(options_.schemes));
  const auto record = app_data / kSchemeHandlerRecord;
  // Both comparisons are needed. The record alone would miss an entry deleted since, for instance
  // by "unregister"; the entry alone would not show that setting the defaults had succeeded.
  if (file_text(record) == entry && file_text(path) == entry) return sorvane::ok();
  SORVANE_TRY(register_schemes(options_.schemes, true));
  std::filesystem::create_directories(app_data, error);
  if (error) return sorvane::err("cannot create " + app_data.string() + ": " + error.message());
  // Written last, so a start whose registration failed leaves no matching record and the next
  // start tries again.
  return write_file_atomically(record, entry, 0644);
}

sorvane::Result<void> DeepLinkPlugin::initialize(AppHandle& app) {
  app_name_ = options_.app_name.value_or(app.identity().name);
  if (options_.program) {
    program_ = *options_.program;
  } else {
    SORVANE_ASSIGN_OR_RETURN(auto self, current_program());
    program_ = self;
  }
  // deep_link_urls lowers the scheme of each argument but compares it with this list as it stands,
  // so a configured "Vantrel" would match nothing without this step.
  for (auto& scheme : options_.schemes) {
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  if (options_.register_at_start) {
    // A desktop without xdg-utils still runs the program; links just do not
    // reach it.
    if (auto registered = register_at_start(app.paths().app_data); !registered) {
      std::fprintf(stderr, "deep links: %s\n", registered.error().c_str());
    } else {
      // The starting point for "register" and "unregister". If registration is off or failed, the
      // list stays empty and the first "register" writes an entry with that one scheme.
      registered_ = options_.schemes;
    }
  }
  current_ = deep_link_urls(options_.launch_args ? *options_.launch_args : process_arguments(), options_.schemes);
  if (!current_.empty()) {
    // The closure holds its own copy of the URLs, as a second launch may replace current_ before
    // it runs. `app` is held by reference and must still exist then.
    app.post_to_main([&app, urls = current_] { app.emit(kDeepLinkEvent, urls); });
  }
  app.listen(kSecondLaunchEvent, [this, &app](const nlohmann::json& payload) {
    if (!payload.is_object() || !payload.contains("args") || !payload["args"].is_array()) return;
    std::vector<std::string> args;
    for (const auto& arg : payload["args"]) {
      if (arg.is_string()) args.push_back(arg);
    }
    auto urls = deep_link_urls(args, options_.schemes);
    // A second launch without a URL leaves current_ alone, so "get_current" still gives the last
    // URLs received.
    if (urls.empty()) return;
    {
      // The lock ends before the event is emitted. The mutex is not recursive, so a listener that
      // asked for "get_current" during the emit would otherwise block on it.
      std::lock_guard lock(mutex_);
      current_ = urls;
    }
    app.emit(kDeepLinkEvent, urls);
  });
  return sorvane::ok();
}

bool DeepLinkPlugin::handle(AppHandle&, std::string_view command, InvokeRequest request) {
  auto& reply = *request.reply;
  if (command == "get_current") {
    std::lock_guard lock(mutex_);
    current_.empty() ? reply.resolve(nullptr) : reply.resolve(current_);
    return true;
  }
  if (command == "register" || command == "unregister") {
    const auto& args = request.payload;
    if (!args.is_object() || !args.contains("protocol") || !args["protocol"].is_string()) {
      reply.reject("missing protocol");
      return true;
    }
    std::string scheme = args["protocol"];
    if (std::find(options_.schemes.begin(), options_.schemes.end(), scheme) == options_.schemes.end()) {
      reply.reject("the scheme is not configured: " + scheme);
      return true;
    }
    // Held from reading registered_ until it is stored again. Two commands at once would otherwise
    // both start from the old list, and the later entry would lose the other's change.
    std::lock_guard lock(mutex_);
    auto wanted = registered_;
    auto at = std::find(wanted.begin(), wanted.end(), scheme);
    if (command == "register" && at == wanted.end()) wanted.push_back(scheme);
    if (command == "unregister" && at != wanted.end()) wanted.erase(at);
    // Runs without only_changes, so an explicit "register" makes this program the default again
    // even where another handler was chosen. With {a, b} registered, "unregister" of b rewrites
    // the entry for {a}.
    auto done = register_schemes(wanted);
    // Stored only on success, so after a failure the next command starts from the last list that
    // went through.
    if (done) registered_ = wanted;
    done ? reply.resolve(nullptr) : reply.reject(done.error());
    return true;
  }
  return false;
}

}  // namespace platform::shell::plugins
