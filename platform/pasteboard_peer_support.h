#pragma once
// For tests on a real display: the pasteboard peer program
// (pasteboard_peer/main.cpp) started beside the test, its output read line
// by line while the test's main loop keeps turning, so that the test can
// answer the peer's requests for what it owns.
#include <gio/gio.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_loop_test_support.h"

namespace platform {

class Peer {
 public:
  Peer(const char* program, std::initializer_list<const char*> args) {
    std::vector<const char*> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    process_ = g_subprocess_newv(
        argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDIN_PIPE),
        nullptr);
    if (process_) lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  ~Peer() {
    if (lines_) g_object_unref(lines_);
    if (process_) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
      g_object_unref(process_);
    }
  }
  bool started() const { return process_ != nullptr; }

  // The next line of its output, reading while the main loop turns.
  std::optional<std::string> next_line() {
    struct Read {
      bool done = false;
      std::optional<std::string> line;
    } read;
    g_data_input_stream_read_line_async(
        lines_, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* read = static_cast<Read*>(data);
          gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
          if (line) read->line = line;
          g_free(line);
          read->done = true;
        },
        &read);
    platform::test_support::pump_main_loop_until([&] { return read.done; }, 20);
    if (!read.done) return std::nullopt;  // the peer is ended by the destructor; its read then finishes
    return read.line;
  }
  void close_input() { g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr); }
  bool ended_well() {
    bool done = false;
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
    return platform::test_support::pump_main_loop_until([&] { return done; }) && g_subprocess_get_if_exited(process_) &&
           g_subprocess_get_exit_status(process_) == 0;
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* lines_ = nullptr;
};

}  // namespace platform
