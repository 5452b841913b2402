/*
 * Answers the recent_realm_docs command in two stages: the index gives the documents with the
 * highest "uat" up to a pool size, then these are sorted again by usage and cut to the number
 * asked. One searcher serves the query, the usage reads and the final rows, so a hit's address is
 * read where it came from. The bound handler keeps a copy of the context's pointers, so what they
 * point to must live as long as the handler can be called.
 */
#include "search/recent_realm_docs.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "search/result_rows.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

using std::optional;
using std::string;

constexpr std::chrono::milliseconds kDefaultRealmWait{25};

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

SearchOutcome recent_realm_docs_impl(const RecentRealmDocsContext& context, const optional<string>& given_realm,
                                     std::uint32_t num_docs) {
  if (num_docs == 0) return SearchReply{};
  optional<string> realm_id;
  if (given_realm && !given_realm->empty()) realm_id = given_realm;
  if (!realm_id && context.default_realm) {
    // The wait is bounded at 25 ms; when the slot gives nothing in that time the realm id stays
    // unset and the item index answers.
    if (auto held = context.default_realm->try_get(kDefaultRealmWait)) realm_id = *held;
  }
  // Held until the function returns, because the index used below is a raw pointer into it.
  std::shared_ptr<const items::RealmIndex> realm_index =
      realm_id && context.maps ? items::get_realm_index(*realm_id, *context.maps) : nullptr;
  const sorvane::Index* index = realm_index ? realm_index->index.get() : nullptr;
  if (!index && context.cells) index = context.cells->item_index();
  if (!index) return sorvane::err(string("Search index not initialized"));
  const items::SearchFields* fields = context.cells ? context.cells->search_fields() : nullptr;
  if (!fields) return sorvane::err(string("Search fields not initialized"));
  auto usage = index->schema().get_field("usage");
  if (!usage) return sorvane::err(string("usage field missing"));
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) return sorvane::err("Reader build failed: " + reader.error().display());
  const auto searcher = reader->searcher();

  // Asking for 10 still ranks 50 documents, so a much used one in 40th place by uat can come
  // first; asking for 70 ranks 70.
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
    // A document that cannot be read ranks as unused here, and hits_to_rows drops it if it still
    // cannot be read, so a reply can hold fewer than num_docs rows.
    ranked.push_back({doc ? usage_of(*doc, *usage) : 0, hit.value, hit.key});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.usage != b.usage ? a.usage > b.usage : a.uat > b.uat;
  });
  if (ranked.size() > num_docs) ranked.resize(num_docs);
  std::vector<sorvane::ScoredHit> hits;
  hits.reserve(ranked.size());
  // The order is settled by now on the 64-bit uat; the score is a 32-bit float, in which 16777217
  // becomes 16777216.
  for (const auto& r : ranked) hits.push_back({static_cast<float>(r.uat), r.address});
  return SearchReply{hits_to_rows(*searcher, hits, *fields)};
}

void bind_recent_realm_docs(commands::CommandRegistry& registry, RecentRealmDocsContext context) {
  registry.bind<commands::args::RecentRealmDocs>(
      [context](commands::CommandRequest request, const commands::args::RecentRealmDocs& args) {
        write_search_reply(std::move(request), recent_realm_docs_impl(context, args.realm_id, args.num_docs));
      });
}

}  // namespace search
