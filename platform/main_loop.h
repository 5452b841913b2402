#pragma once
// The GTK main loop (the default GLib main context) as code outside the
// shell sees it: whether the calling thread runs it now, and serving what is
// ready on it while that thread waits for something else.
namespace platform {

// True on the thread that runs the main loop, while it runs it.
bool drives_main_loop();

// Dispatches what is ready on the main loop without blocking; does nothing
// on a thread that does not drive it. A main thread that must wait for a
// lock that other threads hold while they wait for the main loop calls this
// between its tries, so that neither waits for the other forever.
void serve_main_loop();

}  // namespace platform
