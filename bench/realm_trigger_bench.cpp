// The trigger look-ups of one launcher opening, without the browser's wait:
// the indexed app-trigger query, then an address normalised and matched
// against 1,000 website triggers (none matching, so every row is tried, most
// of them twice as bare hosts). Goal: under 1 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "mdb/mdb.h"
#include "mdb/realm_db.h"
#include "realms/realms.h"
#include "window/app_trigger.h"

namespace {

// Fills a temporary realm database with triggers and times two look-ups against it. The
// constructor makes the folder, opens the database, inserts the triggers in one transaction and
// only then hands the connection to the cell, through which both look-ups read. This set-up runs
// before the timed loop, and the destructor removes the folder.
struct TriggerDb {
  TriggerDb() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    std::ostringstream quiet;
    auto connection = mdb::init_realm_db(folder, mdb::InitContext{&quiet, &quiet});
    if (!connection) throw std::runtime_error(connection.error());
    auto ok = [](const auto& result) {
      if (!result) throw std::runtime_error(result.error().message);
    };
    ok(connection->execute("INSERT INTO Realms (realm_id, name, iat, uat) VALUES ('r', 'R', 1, 1)"));
    ok(connection->execute("BEGIN"));
    auto insert = connection->prepare(
        "INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES ('r', ?1, ?2, 1)");
    ok(insert);
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(i);
      const std::string website = i % 3 == 0   ? "*.site" + n + ".example.com"
                                  : i % 3 == 1 ? "site" + n + ".example.org"
                                               : "site" + n + ".example.net/docs/*";
      // Two rows for each number: 1,000 website and 1,000 app triggers.
      for (const auto& [kind, value] : {std::pair<std::string, std::string>{"website", website}, {"app", "app." + n}}) {
        // One prepared statement serves all 2,000 inserts, so it is reset before new values are
        // bound.
        insert->reset();
        ok(insert->bind_text(1, kind));
        ok(insert->bind_text(2, value));
        ok(insert->run());
      }
    }
    ok(connection->execute("COMMIT"));
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(connection).value()));
  }
  ~TriggerDb() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  mdb::ConnectionCell cell;
};

void BM_TriggerLookups(benchmark::State& state) {
  TriggerDb db;
  for (auto _ : state) {
    // The stored app triggers run from app.0 to app.999, so this id matches none and a miss is
    // what is timed.
    benchmark::DoNotOptimize(window::app_trigger_realm(db.cell, "org.mozilla.firefox"));
    const auto normalized =
        realms::normalize_trigger_url("https://www.docs.unmatched-host.com/guide/getting-started/?tab=2#install");
    benchmark::DoNotOptimize(realms::match_website_trigger(db.cell, normalized));
  }
}
BENCHMARK(BM_TriggerLookups)->Unit(benchmark::kMicrosecond);

}  // namespace
