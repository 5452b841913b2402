// A handler written for contract_before/: it compiles against the argument
// structs generated from that description, and must not compile against
// those of contract_after/ (a key renamed, another's type changed), nor when
// it takes another command's struct (-DTAKES_OTHER_STRUCT). Compiled by
// handler_mismatch.cmake, never linked.
#include <cstdint>
#include <string>
#include <utility>

#include "commands/commands.h"

void bind_album_commands(commands::CommandRegistry& registry) {
#ifdef TAKES_OTHER_STRUCT
  using Args = commands::args::ShuffleAlbums;
#else
  using Args = commands::args::RenameAlbum;
#endif
  registry.bind<commands::args::RenameAlbum>([](commands::CommandRequest request, Args args) {
    const std::int64_t id = args.album_id;
    const std::string title = std::move(args.title);
    const std::string cover = args.cover.value_or("");
    (void)id;
    commands::reply_null(std::move(request));
  });
}
