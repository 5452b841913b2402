#pragma once
// The events that start the lifecycle's later phases (runtime/lifecycle.h):
//
//   Ready        the ready sequence runs it once the item index exists
//                (ready_sequence.h; run_event_phases without one)
//   AfterMount   the launcher page's first vantrel_ui_mount_complete, which
//                replies null on every call; its first step sets ui_mounted
//   BeforeQuit   shutdown_app, before settings.json is written (shutdown.h)
#include "platform/shell/app_builder.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"

namespace app {

// Binds vantrel_ui_mount_complete and adds the AfterMount step "ui mounted".
void bind_lifecycle_events(runtime::Services& services);

// Ready runs the steps of `lifecycle`'s Ready phase, then `next` sees the
// event; `next` sees every other event alone.
platform::shell::RunEventCallback run_event_phases(runtime::Lifecycle& lifecycle,
                                                   platform::shell::RunEventCallback next);

}  // namespace app
