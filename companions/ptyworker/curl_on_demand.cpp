#include "companions/ptyworker/curl_on_demand.h"

#include <dlfcn.h>

#include <cstdarg>
#include <initializer_list>

// The definitions below are libcurl's own functions, not the checking
// macros its header puts in their place.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

namespace {

struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  bool complete = false;
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

Curl open_curl() {
  Curl curl;
  void* library = nullptr;
  for (const char* name : {"libcurl-gnutls.so.4", "libcurl.so.4"}) {
    if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  }
  if (library == nullptr) return curl;
  curl.complete =
      find(library, "curl_global_init", curl.global_init) &&
      find(library, "curl_global_cleanup", curl.global_cleanup) && find(library, "curl_easy_init", curl.easy_init) &&
      find(library, "curl_easy_setopt", curl.easy_setopt) && find(library, "curl_easy_perform", curl.easy_perform) &&
      find(library, "curl_easy_cleanup", curl.easy_cleanup) && find(library, "curl_easy_strerror", curl.easy_strerror);
  // The library stays open for the life of the process.
  return curl;
}

const Curl& curl() {
  static const Curl opened = open_curl();
  return opened;
}

}  // namespace

namespace ptyworker {

bool curl_available() { return curl().complete; }

}  // namespace ptyworker

extern "C" {

CURLcode curl_global_init(long flags) {
  return ptyworker::curl_available() ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
  if (ptyworker::curl_available()) curl().global_cleanup();
}

CURL* curl_easy_init() { return ptyworker::curl_available() ? curl().easy_init() : nullptr; }

// The one argument after the option is read as the type the option's number
// range gives it (long, pointer or function pointer, curl_off_t, blob
// pointer), as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!ptyworker::curl_available()) return CURLE_FAILED_INIT;
  std::va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = curl().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = curl().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = curl().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  return ptyworker::curl_available() ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
  if (ptyworker::curl_available()) curl().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return ptyworker::curl_available() ? curl().easy_strerror(code) : "libcurl is not installed";
}

}  // extern "C"
