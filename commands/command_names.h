#pragma once
// The command names the pages may call: exactly those of the page contract,
// matched byte for byte (no case folding, trimming or prefixes), each with
// its thread mode. Their number is known only to command_names.cpp, so that
// a new command recompiles that file alone.
//
// Matching allocates nothing: the names are grouped by length (6 to 41
// bytes) and, within a length, kept sorted as sequences of 8-byte words (the
// last word overlapping the one before it), so a look-up is a binary search
// of a few word comparisons.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace commands {

enum class ThreadMode : std::uint8_t {
  // Decoded, run and answered on the main thread before the dispatcher
  // returns (some start a task for the slow part of their work).
  Main,
  // Moved into a task at once; the task decodes the arguments and answers.
  Async,
};

struct CommandName {
  std::string_view name;
  ThreadMode mode;
};

// In byte order of the names.
extern const std::span<const CommandName> kCommandNames;

// The index of `name` in kCommandNames, or none.
std::optional<std::size_t> find_command(std::string_view name) noexcept;

}  // namespace commands
