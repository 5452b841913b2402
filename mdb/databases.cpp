/*
 * Opens the three databases at start-up and puts each connection into its process-wide cell. The
 * constructor opens the main and realm databases in turn on the caller's thread, then starts the
 * clipboard's open on another thread, which writes its result, output and set-aside files into a
 * Clipboard object. No lock guards that object: finish() joins the thread before it reads anything
 * from it. Failures go to stop_program.
 */
#include "mdb/databases.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mdb/clipboard_db.h"
#include "mdb/main_db.h"
#include "mdb/realm_db.h"
#include "platform/named_thread.h"
#include "platform/paths.h"
#include "platform/program_stop.h"

namespace mdb {
namespace {

std::filesystem::path app_data_dir_or_stop(std::string_view failure_prefix) {
  auto dir = platform::paths().app_data_dir();
  // stop_program must not return, because dir is dereferenced right after it.
  if (!dir) platform::stop_program(std::string(failure_prefix) + dir.error());
  return *dir;
}

void fill(ConnectionCell& cell, sorvane::Result<Connection> connection) {
  if (!connection) platform::stop_program(connection.error());
  cell.set(std::make_shared<SharedConnection>(std::move(connection).value()));
}

}  // namespace

// The clipboard's open, run on its own thread; what it prints waits here.
// Dropped before finish() (the start stopped on the way), it still waits for
// the thread, which writes into it.
struct DatabasesOpening::Clipboard {
  // The open prints into these two buffers, never straight to the context's streams.
  std::ostringstream out;
  std::ostringstream err;
  std::optional<sorvane::Result<Connection>> connection;
  std::vector<SetAsideDatabase> set_aside;
  platform::Thread thread;

  ~Clipboard() {
    if (thread.joinable()) thread.join();
  }
};

DatabasesOpening::DatabasesOpening(platform::KeyStore& key_store, const InitContext& context)
    : context_(context), clipboard_(std::make_unique<Clipboard>()) {
  InitContext plain = context;
  // Notes the file for the list finish() returns, then passes the news on to the caller's own
  // callback, if there is one.
  plain.set_aside = [this, also = context.set_aside](const std::filesystem::path& file,
                                                     const std::filesystem::path& aside) {
    set_aside_.push_back({file, aside});
    if (also) also(file, aside);
  };
  // The folder is looked up anew for each database, so that a failure carries that database's own
  // prefix.
  fill(MAIN_DB, init_main_db(app_data_dir_or_stop("INIT_DB_ERR_A: "), plain));
  fill(REALM_DB, init_realm_db(app_data_dir_or_stop("DEDUZIVA_DB_ERR_A: "), plain));
  // The captures are evaluated here, so a missing app-data path stops the program before the
  // thread starts. The lambda holds the Clipboard's heap address and a copy of the timeout, but
  // only a reference to the key store.
  auto open = [&key_store, app_data = app_data_dir_or_stop("cannot build app-data path: "),
               clipboard = clipboard_.get(), timeout = context.busy_timeout] {
    // Told at finish(), after the other two, on the start's thread.
    auto set_aside = [clipboard](const std::filesystem::path& file, const std::filesystem::path& aside) {
      clipboard->set_aside.push_back({file, aside});
    };
    clipboard->connection =
        init_clipboard_db(app_data, key_store, {&clipboard->out, &clipboard->err, timeout, set_aside});
  };
  if (auto thread = platform::start_thread({"clipboard-db", 0}, open)) {
    clipboard_->thread = std::move(*thread);
  } else {
    open();  // no thread to spare: open it here
  }
}

DatabasesOpening::~DatabasesOpening() = default;

OpenedDatabases DatabasesOpening::finish() {
  // Not joinable when the open ran in the constructor. The held lines are written before either
  // stop below, so a failed open still shows what it printed.
  if (clipboard_->thread.joinable()) clipboard_->thread.join();
  *context_.out << clipboard_->out.str() << std::flush;
  *context_.err << clipboard_->err.str() << std::flush;
  // An error that escaped the open was reported by its thread.
  if (!clipboard_->connection) platform::stop_program("cannot open clipboard.db: its opening thread failed");
  // A filled optional only means that the open returned; fill() still checks whether it succeeded.
  fill(CLIPBOARD_DB, std::move(*clipboard_->connection));
  // Appended after the earlier entries: if vantrel.db and clipboard.db were both set aside, the
  // list holds them in that order.
  for (const auto& set_aside : clipboard_->set_aside) {
    set_aside_.push_back(set_aside);
    if (context_.set_aside) context_.set_aside(set_aside.file, set_aside.aside);
  }
  // The clipboard's lock is a temporary and is held until this statement ends.
  return {holds_history_in_memory(*CLIPBOARD_DB.get()->lock()), set_aside_};
}

std::string set_aside_notice(const SetAsideDatabase& set_aside) {
  // The old file is named without its folder, the kept one by its full path: /d/a.db moved to
  // /d/b.db reads "a.db could not be opened" and "kept as /d/b.db".
  return set_aside.file.filename().string() + " could not be opened, so a new one was made. The old file is kept as " +
         set_aside.aside.string() + ".";
}

DatabasesOpening start_opening_databases(platform::KeyStore& key_store, const InitContext& context) {
  // Built directly in the caller's object, as the class can be neither copied nor moved.
  return DatabasesOpening(key_store, context);
}

OpenedDatabases open_databases(platform::KeyStore& key_store, const InitContext& context) {
  return start_opening_databases(key_store, context).finish();
}

}  // namespace mdb
