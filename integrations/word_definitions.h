#pragma once
// The page command `define_word` (argument "word", text): the dictionary
// entry of a word, from the dictionary program "lexlookup" in the resource
// folder. The program is started directly with the one argument
// "--word=<word>", the word exactly as it came, so no character of it can
// reach a shell. The command is bound on the main thread, which only decodes
// the argument and logs "Definining ... <word>"; the program runs, with no
// time limit, on the blocking pool, which answers.
//
// The reply is one JSON value:
//   the entry           the program's standard output as a JSON string,
//                       unchanged (its final line feed included)
//   no entry            {"error":true,"kind":"not_found","message":"No definition found"}
//                       when the output is at least 23 bytes long and starts
//                       with "No definition found for"
//   a failure           {"error":true,"message":"Failed to define word"}
//                       when the program cannot be started or does not end
//                       with status 0 (a signal counts as a failure)
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/process.h"
#include "sorvane-common/result.h"

namespace integrations {

struct WordDefinitionContext {
  // The dictionary program (default: "lexlookup" in the resource folder).
  std::function<sorvane::Result<std::filesystem::path>()> program = {};
  // Runs the look-up and its reply (default: the blocking pool).
  std::function<void(std::function<void()>)> spawn = {};
};

// The reply to a run of the dictionary program.
nlohmann::json definition_reply(const sorvane::Result<platform::Output>& run);

void bind_word_definition_commands(commands::CommandRegistry& registry, WordDefinitionContext context = {});

}  // namespace integrations
