// A handler written for contract_before/: it compiles against the argument
// structs and reply types generated from that description, and must not
// compile against those of contract_after/ (a key renamed, another's type
// changed), nor against those of contract_reply_changed/ (a reply key
// renamed, another reply's shape changed), nor when it takes another
// command's struct (-DTAKES_OTHER_STRUCT) or answers by itself although its
// command has a reply type (-DANSWERS_BY_ITSELF). Compiled by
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
  registry.bind<commands::args::RenameAlbum>(
      [](const commands::CommandRequest&, Args args) -> commands::args::RenameAlbum::Reply {
        const std::int64_t id = args.album_id;
        std::string title = std::move(args.title);
        const std::string cover = args.cover.value_or("");
        if (id < 0) return commands::Failed{"no album " + std::to_string(id)};
        return commands::replies::RenameAlbumReply{.title = std::move(title)};
      });
#ifdef ANSWERS_BY_ITSELF
  registry.bind<commands::args::ShuffleAlbums>(
      [](commands::CommandRequest request) { commands::reply_null(std::move(request)); });
#else
  registry.bind<commands::args::ShuffleAlbums>([] { return commands::Success{}; });
#endif
}
