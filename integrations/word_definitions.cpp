#include "integrations/word_definitions.h"

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/program_folder.h"
#include "runtime/task_pool.h"

namespace integrations {
namespace {

using nlohmann::json;

constexpr std::string_view kNotFoundPrefix = "No definition found for";

// Fills in the program's own parts where the context leaves them empty.
WordDefinitionContext completed_definitions(WordDefinitionContext context) {
  if (!context.program) {
    context.program = []() -> sorvane::Result<std::filesystem::path> {
      auto folder = platform::programs_dir();
      if (!folder) return sorvane::err(folder.error());
      return *folder / "lexlookup";
    };
  }
  if (!context.spawn) context.spawn = runtime::run_on_blocking_pool;
  return context;
}

json failure() { return json{{"error", true}, {"message", "Failed to define word"}}; }

}  // namespace

json definition_reply(const sorvane::Result<platform::Output>& run) {
  if (!run || !run->status.success()) return failure();
  const std::string& out = run->out;
  // A short output is the entry itself, even when it begins like the
  // not-found line.
  if (out.size() >= 23 && out.starts_with(kNotFoundPrefix)) {
    return json{{"error", true}, {"kind", "not_found"}, {"message", "No definition found"}};
  }
  return json(out);
}

void bind_word_definition_commands(commands::CommandRegistry& registry, WordDefinitionContext context) {
  registry.bind<commands::args::DefineWord>([context = completed_definitions(std::move(context))](
                                                commands::CommandRequest request, commands::args::DefineWord args) {
    auto& word = args.word;
    std::cout << "Definining ... " << word << std::endl;
    // The request is not copyable; the task owns it in a box.
    auto boxed = std::make_shared<commands::CommandRequest>(std::move(request));
    context.spawn([program = context.program, word = std::move(word), boxed] {
      auto path = program();
      const sorvane::Result<platform::Output> run =
          path ? platform::run_program(platform::Command{path->string(), {"--word=" + word}})
               : sorvane::Result<platform::Output>(sorvane::err(path.error()));
      commands::respond_json(std::move(*boxed), definition_reply(run));
    });
  });
}

}  // namespace integrations
