// ptyworker: the calculator engine (calc_engine.h) behind the launcher's
// calculator worker, installed in the resource folder.
//
// On a terminal it speaks the worker's dialogue: a banner line, the prompt
// ">>> ", then for every line read its answer on one line and a new prompt.
// Otherwise (a question on standard input, as the reminders ask for a due
// date) it prints each answer on a line of its own, without banner or
// prompts.
//
//   ptyworker                   the calculator
//   ptyworker --refresh-rates   downloads the exchange rates (rates_refresh.h)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "companions/ptyworker/calc_engine.h"
#include "companions/ptyworker/rates_refresh.h"
#include "platform/paths.h"

namespace {

// A calculation that needs more memory than this ends the engine (the
// worker starts a fresh one for the next question) instead of running the
// machine out of memory. The engine itself takes under 100 MiB.
constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;

// libqalculate reads its definitions into some 12 MiB of small blocks. Grown
// page by page, the heap's page faults cost the start about as much processor
// time as the reading itself, so it is grown once by this much, asking for
// huge pages (where the system gives them only on request).
constexpr std::size_t kStartHeap = std::size_t{32} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

void grow_heap_for_definitions() {
  ::mallopt(M_TOP_PAD, static_cast<int>(kStartHeap));
  // Below the size malloc maps on its own, above what the heap has left.
  void* block = std::malloc(120 * 1024);
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
  if (block != nullptr && end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(block);
}

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool decimal_comma() {
  std::setlocale(LC_NUMERIC, "");
  const bool comma = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  std::setlocale(LC_NUMERIC, "C");
  return comma;
}

}  // namespace

// The engine runs no program (calc_engine.h). libqalculate would still start
// a shell at every start, to see whether "gnuplot" runs, and wait for it:
// a pipe to a program is refused in this process instead.
extern "C" FILE* popen(const char*, const char*) {
  errno = EPERM;
  return nullptr;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--refresh-rates") == 0) return ptyworker::refresh_rates_now();

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  // A sanitizer's run time has reserved terabytes of address space for its
  // shadow memory before main: under a limit on the address space every
  // later mapping would fail, so those builds run without one.
  const rlimit memory{kMemoryLimit, kMemoryLimit};
  ::setrlimit(RLIMIT_AS, &memory);
#endif

  grow_heap_for_definitions();

  ptyworker::Engine engine({.decimal_comma = decimal_comma()});
  const bool dialogue = ::isatty(STDIN_FILENO) == 1;
  ptyworker::RatesRefresh refresh;
  if (dialogue) {
    if (auto stamp = platform::paths().resolve(platform::Folder::AppData, "ptyworker/rates-refresh")) {
      refresh.start_if_due(engine, "/proc/self/exe", *stamp);
    }
    say("Vantrel calculator\n>>> ");
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    refresh.poll(engine);
    say(engine.answer(line) + (dialogue ? "\n>>> " : "\n"));
  }
  return 0;
}
