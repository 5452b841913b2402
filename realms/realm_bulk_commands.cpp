#include "realms/realm_bulk_commands.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "realms/realm_statements.h"

namespace realms {
namespace {

using nlohmann::json;
using std::optional;
using std::string;

constexpr std::chrono::milliseconds kDefaultRealmWait{25};

json failure(const string& error) { return json{{"error", error}, {"success", false}}; }

std::unique_ptr<sorvane::Query> term_query(sorvane::Field field, const string& text) {
  return std::make_unique<sorvane::TermQuery>(sorvane::Term::from_field_text(field, text),
                                              sorvane::RecordOption::Basic);
}

// The kind's documents; for "Command" only those of origin "user" (when the
// schema knows the field).
std::unique_ptr<sorvane::Query> kind_query(const sorvane::Schema& schema, sorvane::Field kind_field,
                                           const string& kind) {
  auto origin = schema.get_field("origin");
  if (kind != "Command" || !origin) return term_query(kind_field, kind);
  std::vector<sorvane::BooleanQuery::Subquery> clauses;
  clauses.emplace_back(sorvane::Occur::Must, term_query(kind_field, kind));
  clauses.emplace_back(sorvane::Occur::Must, term_query(*origin, "user"));
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses));
}

// Inserts the hits at the realm's front (their own positions from 0): the
// numbers added and refused as held already. The caller holds the reader.
std::pair<std::int64_t, std::int64_t> insert_hits(const RealmContext& context, mdb::Connection& db,
                                                  const sorvane::Searcher& searcher,
                                                  const std::vector<sorvane::ScoredHit>& hits,
                                                  const string& realm_id, const string& kind) {
  const std::int64_t now = context.now();
  (void)run(db, "UPDATE RealmItems SET position = position + ?1 WHERE realm_id = ?2",
                 {static_cast<std::int64_t>(hits.size()), realm_id});
  std::int64_t added = 0;
  std::int64_t skipped = 0;
  const sorvane::Schema& schema = searcher.schema();
  for (const auto& hit : hits) {
    auto doc = searcher.fetch_document(hit.key);
    if (!doc) continue;
    auto text = [&](std::string_view field) { return sorvane::document_first_value(schema, *doc, field); };
    optional<string> item_id = text("id");
    if (!item_id) item_id = text("path");
    if (!item_id) item_id = text("url");
    if (!item_id) item_id = kind + "-" + std::to_string(added);
    auto name = text("name");
    if (!name) continue;
    auto inserted = run(db,
                             "INSERT INTO RealmItems (realm_id, item_id, name, alias, kind, type, description, icon, "
                             "path, bundle_id, url, abbrev, origin, position, iat, source_browser) "
                             "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                             {realm_id, *item_id, *name, text("kind").value_or(kind), text("type"),
                              text("description"), text("icon"), text("path"), text("bundleID"), text("url"),
                              text("abbrev"), text("origin"), added, now, text("source_browser")});
    if (inserted) {
      ++added;
    } else if (inserted.error().message.find("UNIQUE") != string::npos) {
      ++skipped;
    }
  }
  if (added > 0) {
    (void)run(db, "UPDATE Realms SET item_count = item_count + ?1, uat = ?2 WHERE realm_id = ?3",
                   {added, now, realm_id});
  }
  return {added, skipped};
}

// The first usage value of the document; 0 when it has none that is a
// whole number of at least 0.
std::uint64_t usage_of(const sorvane::DefaultDocument& doc, sorvane::Field usage) {
  for (const auto& entry : doc.entries()) {
    if (entry.field() != usage) continue;
    const auto value = doc.read_value(entry.addr());
    const auto* number = std::get_if<std::int64_t>(&value);
    return number && *number > 0 ? static_cast<std::uint64_t>(*number) : 0;
  }
  return 0;
}

}  // namespace

json bulk_add_realm_items_impl(const RealmContext& context, const string& realm_id, const string& kind) {
  auto shared = context.realm_db->get();
  if (!shared) return failure(string(mdb::kDatabaseNotInitialized));
  items::ItemIndexCells* cells = context.cells;
  if (!cells || !cells->item_index()) return failure("Search index not initialized");
  items::SearchReader* reader = cells->search_reader();
  if (!reader) return failure("Search reader not initialized");
  std::shared_lock read(reader->lock, std::defer_lock);
  if (!read.try_lock_for(context.bulk_reader_wait)) return failure("Could not acquire reader lock");
  const auto searcher = reader->reader.searcher();
  auto kind_field = searcher->schema().get_field("kind");
  if (!kind_field) return failure("Kind field not found");
  auto hits = sorvane::search_top_docs(*searcher, *kind_query(searcher->schema(), *kind_field, kind),
                                       kBulkAddHitLimit, 0);
  if (!hits) return failure("Search failed: " + hits.error().display());
  if (hits->empty()) {
    return json{
        {"added", 0}, {"message", "No items found with kind '" + kind + "'"}, {"skipped", 0}, {"success", true}};
  }
  std::pair<std::int64_t, std::int64_t> counts;
  {
    auto db = shared->lock();
    counts = insert_hits(context, *db, *searcher, *hits, realm_id, kind);
  }
  if (counts.first > 0) context.hooks->schedule_realm_reindex.get()(realm_id);
  return json{{"added", counts.first}, {"skipped", counts.second}, {"success", true}};
}

search::SearchOutcome recent_realm_docs_impl(const RealmContext& context, const optional<string>& given_realm,
                                             std::uint32_t num_docs) {
  if (num_docs == 0) return search::SearchReply{};
  optional<string> realm_id;
  if (given_realm && !given_realm->empty()) realm_id = given_realm;
  if (!realm_id && context.default_realm) {
    if (auto held = context.default_realm->try_get(kDefaultRealmWait)) realm_id = *held;
  }
  std::shared_ptr<const items::RealmIndex> realm_index =
      realm_id && context.maps ? items::get_realm_index(*realm_id, *context.maps) : nullptr;
  const sorvane::Index* index = realm_index ? &realm_index->index : nullptr;
  if (!index && context.cells) index = context.cells->item_index();
  if (!index) return sorvane::err(string("Search index not initialized"));
  const items::SearchFields* fields = context.cells ? context.cells->search_fields() : nullptr;
  if (!fields) return sorvane::err(string("Search fields not initialized"));
  auto usage = index->schema().get_field("usage");
  if (!usage) return sorvane::err(string("usage field missing"));
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) return sorvane::err("Reader build failed: " + reader.error().display());
  const auto searcher = reader->searcher();

  const std::size_t pool = std::max(num_docs, kRecentDocsPool);
  auto newest = sorvane::search(*searcher, sorvane::AllQuery(),
                                sorvane::FastFieldTopCollector("uat", sorvane::SortOrder::Descending, pool, 0));
  if (!newest) return sorvane::err("Search failed: " + newest.error().display());
  struct Ranked {
    std::uint64_t usage;
    std::int64_t uat;
    sorvane::DocAddress address;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(newest->size());
  for (const auto& hit : *newest) {
    auto doc = searcher->fetch_document(hit.key);
    ranked.push_back({doc ? usage_of(*doc, *usage) : 0, hit.value, hit.key});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.usage != b.usage ? a.usage > b.usage : a.uat > b.uat;
  });
  if (ranked.size() > num_docs) ranked.resize(num_docs);
  std::vector<sorvane::ScoredHit> hits;
  hits.reserve(ranked.size());
  for (const auto& r : ranked) hits.push_back({static_cast<float>(r.uat), r.address});
  return search::SearchReply{search::hits_to_rows(*searcher, hits, *fields)};
}

void bind_realm_bulk_commands(commands::CommandRegistry& registry, const RealmContext& context) {
  const RealmContext* c = &context;
  registry.bind("bulk_add_realm_items", [c](commands::CommandRequest request) {
    auto args = commands::decode_args<string, string>(request, "realmId", "kind");
    if (!args) return commands::reject_args(std::move(request), args.error());
    commands::respond_json(std::move(request), bulk_add_realm_items_impl(*c, std::get<0>(*args), std::get<1>(*args)));
  });
  registry.bind("recent_realm_docs", [c](commands::CommandRequest request) {
    auto args = commands::decode_args<optional<string>, std::uint32_t>(request, "realmId", "numDocs");
    if (!args) return commands::reject_args(std::move(request), args.error());
    search::write_search_reply(std::move(request), recent_realm_docs_impl(*c, std::get<0>(*args), std::get<1>(*args)));
  });
}

}  // namespace realms
