/*
 * Starts WebKitWebDriver as a child process on a loopback port and drives it over HTTP with JSON
 * bodies, as the WebDriver protocol defines. start returns once the driver answers; new_session
 * then has it launch the program and stores the session id that later requests put in their paths,
 * so it must succeed first. Requests of a session go through command, which turns a refusal or an
 * unreadable answer into an error. The destructor ends an open session, then the driver, then the
 * processes they left.
 */
#include "tests/e2e/webdriver.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/shell/json_text.h"
#include "sorvane-common/base64.h"
#include "tests/e2e/http_client.h"

namespace vantrel::e2e {
namespace {

using platform::shell::read_json_text;
using platform::shell::write_json_text;

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and bind lets the kernel choose one; getsockname then writes the
  // choice back into this struct, in network byte order.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The processes whose parent is this one.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // atoi gives 0 for entries that are not processes, such as "self" or "meminfo".
    if (pid <= 0) continue;
    // /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces.
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The last ')' is the one that closes the name, since a name may hold ')' too: in "41 (a) b) S
    // 7 ..." the scan starts at " S 7" and reads parent 7. A process that ended meanwhile leaves
    // the line empty and is skipped.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) {
      children.push_back(pid);
    }
  }
  ::closedir(proc);
  return children;
}

// Ends whatever the driver left behind. The browser it started (our program)
// and that program's web processes would otherwise live on after the test,
// holding the test's output open: this process adopts them (it is a
// subreaper, see start) and kills them here, until none is left. The
// children in `kept` were there before the driver and stay.
void end_orphans(const std::vector<pid_t>& kept) {
  // Several rounds, because killing a process can hand its own children to this one, and they show
  // up only in the next list.
  for (int round = 0; round < 50; ++round) {
    auto children = own_children();
    std::erase_if(children, [&](pid_t child) { return std::find(kept.begin(), kept.end(), child) != kept.end(); });
    if (children.empty()) return;
    for (pid_t child : children) ::kill(child, SIGKILL);
    // Reaping matters as well as killing: an ended but unreaped child keeps its entry in /proc and
    // would be listed again.
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
  }
}

}  // namespace

sorvane::Result<std::unique_ptr<WebDriver>> WebDriver::start(const std::string& log) {
  // Orphans of the driver's processes are adopted by this process, so that
  // the destructor can end them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Taken before the fork, so the driver is not among the children to keep.
  auto kept = own_children();
  auto port = free_port();
  pid_t pid = ::fork();
  if (pid < 0) return sorvane::err("fork failed");
  if (pid == 0) {
    if (!log.empty()) {
      // The flag closes this descriptor at exec, while the copies dup2 makes do not inherit it and
      // stay open as the driver's output. If the file cannot be opened, the driver writes to the
      // test's own output.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
    }
    std::string port_arg = "--port=" + std::to_string(port);
    ::execlp("WebKitWebDriver", "WebKitWebDriver", port_arg.c_str(), "--host=127.0.0.1", nullptr);
    ::_exit(127);
  }
  // Owns the process from here on, so the error returns below also stop the driver and its orphans
  // through the destructor.
  std::unique_ptr<WebDriver> driver(new WebDriver(pid, port, std::move(kept)));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = http_request(port, "GET", "/status", "", std::chrono::seconds(5));
    if (status && status->status == 200) return driver;
    int wstatus = 0;
    // A failed exec shows up here too: the child exits with 127, and the caller hears of it
    // without waiting out the 20 seconds.
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
      // Already reaped, so the destructor must not signal this number, which the kernel may give
      // to another process.
      driver->pid_ = -1;
      return sorvane::err("WebKitWebDriver ended at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return sorvane::err("WebKitWebDriver did not answer");
}

WebDriver::~WebDriver() {
  if (!session_.empty()) (void)end_session();
  if (pid_ > 0) {
    // The driver may linger after SIGTERM; it gets three seconds.
    ::kill(pid_, SIGTERM);
    int wstatus = 0;
    for (int i = 0; i < 60 && ::waitpid(pid_, &wstatus, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Returns 0 only while the driver still runs. If the loop has reaped it, this call gives -1
    // and no signal is sent.
    if (::waitpid(pid_, &wstatus, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &wstatus, 0);
    }
  }
  // Comes last, since the driver's children pass to this process only when the driver is gone.
  end_orphans(kept_);
}

sorvane::Result<nlohmann::json> WebDriver::command(std::string_view method, const std::string& path,
                                                   const nlohmann::json& body, std::chrono::seconds timeout) {
  // A null body is sent as empty text, as the GET and DELETE requests here need.
  SORVANE_ASSIGN_OR_RETURN(auto response,
                           http_request(port_, method, path, body.is_null() ? "" : write_json_text(body), timeout));
  auto parsed = read_json_text(response.body);
  if (!parsed || !parsed->is_object()) {
    return sorvane::err("HTTP " + std::to_string(response.status) + ": " + response.body);
  }
  // An answer without "value" yields null, because operator[] adds the missing key.
  auto value = (*parsed)["value"];
  if (response.status != 200) {
    // The protocol puts the reason inside "value", so a missing window reads like "HTTP 404 no
    // such window: ...".
    std::string error = value.is_object() ? value.value("error", "") + ": " + value.value("message", "") : "";
    return sorvane::err("HTTP " + std::to_string(response.status) + " " + error);
  }
  return value;
}

sorvane::Result<void> WebDriver::new_session(const std::string& program) {
  // The limits are in milliseconds and lie below the waits in execute_async (75 s) and navigate
  // (40 s), so the driver can report its own time-out before the HTTP request gives up.
  nlohmann::json capabilities = {{"capabilities",
                                  {{"alwaysMatch",
                                    {{"webkitgtk:browserOptions", {{"binary", program}, {"args", {"--automation"}}}},
                                     {"timeouts", {{"script", 60000}, {"pageLoad", 30000}}}}}}}};
  SORVANE_ASSIGN_OR_RETURN(auto created, command("POST", "/session", capabilities, std::chrono::seconds(40)));
  if (!created.contains("sessionId")) return sorvane::err("no session in " + write_json_text(created));
  // Set only on success; while it is empty, the destructor sends no DELETE.
  session_ = (created)["sessionId"].get<std::string>();
  return sorvane::ok();
}

sorvane::Result<void> WebDriver::navigate(std::string_view url) {
  SORVANE_TRY(command("POST", "/session/" + session_ + "/url", {{"url", url}}, std::chrono::seconds(40)));
  return sorvane::ok();
}

sorvane::Result<nlohmann::json> WebDriver::execute_async(std::string_view script, const nlohmann::json& args) {
  // The script's own time limit is 60 s; the answer may take a little longer.
  return command("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}},
                 std::chrono::seconds(75));
}

sorvane::Result<void> WebDriver::press_keys(const std::vector<std::string>& chord) {
  nlohmann::json steps = nlohmann::json::array();
  for (const auto& key : chord) steps.push_back({{"type", "keyDown"}, {"value", key}});
  // Released in reverse, so modifiers stay down around the last key: Control, a gives Control
  // down, a down, a up, Control up.
  for (auto key = chord.rbegin(); key != chord.rend(); ++key) steps.push_back({{"type", "keyUp"}, {"value", *key}});
  nlohmann::json body = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}}}};
  auto path = "/session/" + session_ + "/actions";
  auto done = command("POST", path, body, std::chrono::seconds(30));
  if (!done) return done.take_err();
  // DELETE on the same path has the driver release keys still held and forget its input state, so
  // the next chord starts fresh.
  auto released = command("DELETE", path, nullptr, std::chrono::seconds(30));
  if (!released) return released.take_err();
  return sorvane::ok();
}

sorvane::Result<std::string> WebDriver::screenshot() {
  SORVANE_ASSIGN_OR_RETURN(auto value,
                           command("GET", "/session/" + session_ + "/screenshot", nullptr, std::chrono::seconds(30)));
  if (!value.is_string()) return sorvane::err("no picture in " + write_json_text(value));
  auto png = sorvane::base64_decode(value.get<std::string>());
  if (!png) return sorvane::err("the picture is not Base64");
  return std::move(*png);
}

sorvane::Result<std::vector<std::string>> WebDriver::window_handles() {
  SORVANE_ASSIGN_OR_RETURN(
      auto value, command("GET", "/session/" + session_ + "/window/handles", nullptr, std::chrono::seconds(30)));
  std::vector<std::string> handles;
  // Entries that are not strings are skipped, and a null value gives an empty list.
  for (const auto& handle : value) {
    if (handle.is_string()) handles.push_back(handle.get<std::string>());
  }
  return handles;
}

sorvane::Result<void> WebDriver::switch_to_window(const std::string& handle) {
  // The session keeps this choice: later scripts, keys and screenshots go to that window until the
  // next switch.
  SORVANE_TRY(command("POST", "/session/" + session_ + "/window", {{"handle", handle}}, std::chrono::seconds(30)));
  return sorvane::ok();
}

sorvane::Result<void> WebDriver::end_session() {
  auto path = "/session/" + session_;
  // Cleared before the request, so the destructor does not repeat a DELETE that failed; the path
  // is built first because it needs the id.
  session_.clear();
  SORVANE_TRY(command("DELETE", path, nullptr, std::chrono::seconds(15)));
  return sorvane::ok();
}

}  // namespace vantrel::e2e
