/*
 * Keeps the Services pointer in an atomic; release store and acquire load let readers see
 * everything written before publishing.
 */
#include "runtime/services.h"

#include <atomic>

namespace runtime {
namespace {
std::atomic<Services*> g_program_services{nullptr};
}  // namespace

Services* program_services() { return g_program_services.load(std::memory_order_acquire); }

void publish_program_services(Services& services) { g_program_services.store(&services, std::memory_order_release); }

}  // namespace runtime
