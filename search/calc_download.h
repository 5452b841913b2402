#pragma once
// Installing the calculator engine: a background task at every start. When
// the engine file or its resource bundle is missing from
// <application data>/ptyworker, the engine is fetched with the system's curl
// into "ptyworker.tmp", checked against its pinned SHA-256, made executable
// (0755) and moved into place; then one calculation "1 + 1" must answer "2",
// else the installed file is removed again. The folder is made the user's
// alone (0700) first: nobody else may swap the file between the check and
// the move.
//
// curl is asked for https only, also across redirects; a plain http base is
// accepted for this machine's own loopback address alone (tests serve the
// file there). Every message is one line on standard output; a failure ends
// the task after one "DL_SOUL_ERR: ..." line and leaves no temporary file.
// Without a configured download base the task does nothing: the worker runs
// the engine shipped in the resource folder. Without a digest it prints one
// such line and installs nothing.
#include <functional>
#include <string>

#include "platform/paths.h"
#include "search/calc_endpoints.h"

namespace search {

struct CalcDownloadOptions {
  std::string download_base = calc_endpoints().download_base;
  std::string engine_sha256 = calc_endpoints().engine_sha256;
  const platform::Paths* paths = &platform::paths();
  // The answer of the calculator to "1 + 1" once the engine is in place
  // (the install asks the search's calculator worker); without one the
  // engine fails its validation.
  std::function<std::string()> validate = {};
  // Receives each message line (without its line feed); default: standard output.
  std::function<void(const std::string&)> out = {};
};

void download_calc_engine(const CalcDownloadOptions& options = {});

}  // namespace search
