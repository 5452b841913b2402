/*
 * Registers a D-Bus service whose handler turns each URI of a request into one recorded line,
 * which tests read back through calls(). The handler and calls() share the list under one mutex.
 */
#pragma once
// For tests: a file manager offering org.freedesktop.FileManager1 on the
// test's session bus (platform/dbus_service_test_support.h).
#include <mutex>
#include <string>
#include <vector>

#include "platform/dbus_service_test_support.h"

namespace platform::testing_support {

// A file manager on the test's session bus that records each call as
// "<method> <uri>".
class FakeFileManager {
 public:
  FakeFileManager()
      : service_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kXml,
                 [this](const std::string& method, GVariant* parameters) -> GVariant* {
                   const char** uris = nullptr;
                   const char* startup = nullptr;
                   // The ^a&s form allocates only the array, while the strings still belong to
                   // parameters. Hence the single g_free, and the copying into calls_ before the
                   // handler returns.
                   g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
                   std::lock_guard lock(mutex_);
                   for (const char** u = uris; u && *u; ++u) calls_.push_back(method + " " + *u);
                   g_free(uris);
                   // An empty tuple, as the methods in kXml declare no out arguments.
                   return g_variant_new("()");
                 }) {}
  bool owns_name() const { return service_.owns_name(); }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // Declared last so that it is built after the mutex and list its handler uses, and destroyed
  // before them.
  FakeDbusService service_;
};

}  // namespace platform::testing_support
