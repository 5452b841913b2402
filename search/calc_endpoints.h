#pragma once
// Where the calculator reaches the network, fixed when the program is built
// (the CMake cache entries VANTREL_CALC_DOWNLOAD_BASE,
// VANTREL_CALC_ENGINE_SHA256 and VANTREL_CURRENCY_BASE). Empty means not
// configured: no engine download, no online currency conversion. Tests pass
// their own values to the functions that use them.
//
// The currency service's base may also be named at run time: the
// environment variable VANTREL_CURRENCY_BASE, when set and not empty,
// replaces the built-in one (a service of the user's own choosing, or a
// whole-program test's service on this machine).
#include <string>
#include <string_view>

namespace search {

struct CalcEndpoints {
  // Host and folder of the engine download ("https://host/folder"); the file
  // is "<base>/v08/aarch64/ptyworker".
  std::string download_base;
  // The SHA-256 of that file, 64 hexadecimal digits: a download with any
  // other digest is never made executable.
  std::string engine_sha256;
  // Base address of the currency-conversion service.
  std::string currency_base;
};

// The endpoints, read once per process.
const CalcEndpoints& calc_endpoints();

// `built_in` unless `from_environment` is set and not empty.
std::string currency_base_from(std::string_view built_in, const char* from_environment);

}  // namespace search
