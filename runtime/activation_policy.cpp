/*
 * Turns a policy text into a task for the event loop, which alone writes the shared atomic, so the
 * getter keeps giving the earlier answer until that task has run.
 */
#include "runtime/activation_policy.h"

#include <atomic>

#include "runtime/app_handle_cell.h"
#include "platform/log.h"
#include "platform/program_stop.h"

namespace runtime {
namespace {

// 0: no request carried out yet; otherwise the policy + 1.
std::atomic<int> applied_policy{0};

}  // namespace

void set_activation_policy(std::string_view policy, std::ostream& out) {
  std::optional<ActivationPolicy> wanted;
  if (policy == "regular") wanted = ActivationPolicy::Regular;
  if (policy == "accessory") wanted = ActivationPolicy::Accessory;
  // Unknown text leaves before the handle is looked up, so it cannot stop the program even before
  // the setup.
  if (!wanted) return;
  auto* app = app_handle();
  if (!app) platform::stop_program("APP_HANDLE not initialized");
  app->post_to_main([wanted] { applied_policy.store(static_cast<int>(*wanted) + 1); });
  platform::log_stream(platform::LogLevel::Debug, out)
      << (*wanted == ActivationPolicy::Regular ? "Activation: 2" : "Activation: 1") << std::endl;
}

std::optional<ActivationPolicy> current_activation_policy() {
  const int applied = applied_policy.load();
  if (applied == 0) return std::nullopt;
  // Takes back the + 1: Accessory is 1, stored as 2, and 2 - 1 gives Accessory again.
  return static_cast<ActivationPolicy>(applied - 1);
}

}  // namespace runtime
