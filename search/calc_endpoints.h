#pragma once
// Where the calculator reaches the network, fixed when the program is built
// (the CMake cache entries VANTREL_CALC_DOWNLOAD_BASE,
// VANTREL_CALC_ENGINE_SHA256 and VANTREL_CURRENCY_BASE). Empty means not
// configured: no engine download, no online currency conversion. Tests pass
// their own values to the functions that use them.
#include <string>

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

const CalcEndpoints& calc_endpoints();

}  // namespace search
