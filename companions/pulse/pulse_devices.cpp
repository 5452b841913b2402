/*
 * Reads the sound server's devices and sets its defaults by turning libpulse's asynchronous calls
 * into blocking ones. Each public function makes a Connection, starts a request with a callback
 * and runs the loop until the request ends. The callbacks fill a local variable of that function
 * through `data`, and they run only inside the loop's iterations on the same thread, so no locking
 * is needed.
 */
#include "companions/pulse/pulse_devices.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

namespace pulse {
namespace {

// One connection on a private main loop, driven by hand until each
// operation is done.
class Connection {
 public:
  // Either pointer may stay null when libpulse cannot allocate; connect() checks the context
  // before anything uses it.
  Connection() : loop_(pa_mainloop_new()) {
    if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "vantrel-audio");
  }
  ~Connection() {
    // The context works through the loop's API, so it has to go before the loop is freed.
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects without starting a server; false when none answers.
  bool connect() {
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // pa_context_connect only begins connecting. Each iteration blocks until something happens,
    // and the state then tells whether the connection is ready, still under way or lost.
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) return false;
    }
  }

  pa_context* context() const { return context_; }

  // Runs the loop until `operation` ends; false when it could not start or
  // the connection broke.
  bool finish(pa_operation* operation) {
    // The request functions return null when a request cannot start, so callers can pass their
    // result straight in. The operation's reference is released here in every other case.
    if (!operation) return false;
    bool ok = true;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(loop_, 1, nullptr) < 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        // Cancelling keeps the callback from running later, when the variable it writes to is
        // gone.
        pa_operation_cancel(operation);
        ok = false;
        break;
      }
    }
    pa_operation_unref(operation);
    return ok;
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// A std::string must not be built from a null pointer; a missing name becomes empty text.
std::string text(const char* value) { return value ? value : ""; }

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  auto* devices = static_cast<ServerDevices*>(data);
  if (!info) return;
  devices->default_sink = text(info->default_sink_name);
  devices->default_source = text(info->default_source_name);
}

// libpulse calls this once for each sink and once more to end the list, with `eol` non-zero and no
// sink to read.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  if (eol != 0 || !info) return;
  static_cast<ServerDevices*>(data)->sinks.push_back({text(info->name), text(info->description), false});
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  if (eol != 0 || !info) return;
  // A monitor source carries the index of its sink; other sources carry PA_INVALID_INDEX.
  static_cast<ServerDevices*>(data)->sources.push_back(
      {text(info->name), text(info->description), info->monitor_of_sink != PA_INVALID_INDEX});
}

void on_success(pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; }

}  // namespace

std::optional<ServerDevices> read_devices() {
  Connection connection;
  if (!connection.connect()) return std::nullopt;
  ServerDevices devices;
  pa_context* context = connection.context();
  // The requests run one after another, and the first failure drops what was gathered, so a caller
  // never gets a partial list.
  if (!connection.finish(pa_context_get_server_info(context, on_server_info, &devices)) ||
      !connection.finish(pa_context_get_sink_info_list(context, on_sink, &devices)) ||
      !connection.finish(pa_context_get_source_info_list(context, on_source, &devices))) {
    return std::nullopt;
  }
  return devices;
}

bool set_default_sink(const std::string& name) {
  Connection connection;
  // The operation can end although the server refused, so its answer is kept apart. Starting from
  // false, a callback that never ran counts as a refusal.
  bool done = false;
  return connection.connect() &&
         connection.finish(pa_context_set_default_sink(connection.context(), name.c_str(), on_success, &done)) && done;
}

bool set_default_source(const std::string& name) {
  Connection connection;
  bool done = false;
  return connection.connect() &&
         connection.finish(pa_context_set_default_source(connection.context(), name.c_str(), on_success, &done)) &&
         done;
}

}  // namespace pulse
