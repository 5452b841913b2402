/*
 * Runs a query against the index of the open folder and returns the matching entries as rows. The
 * folded query is turned into several weighted clauses over four name fields, and an entry may
 * match through any of them. The engine picks the hits by score; only afterwards are they ordered
 * by time. Both the writer cell and the reader stay locked until the rows are built.
 */
#include "search/folder_nav_search.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "items/items.h"
#include "search/command_args.h"
#include "search/query_words.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

using sorvane::Query;
using sorvane::Term;

// Applied to the scores before the time sort, so a newer entry with a weaker match can be cut.
constexpr std::size_t kFolderNavHitLimit = 100;

QueryPtr boosted(QueryPtr query, float by) { return std::make_unique<sorvane::BoostQuery>(std::move(query), by); }

QueryPtr exact_term(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::TermQuery>(Term::from_field_text(field, text), sorvane::RecordOption::Basic);
}

// A phrase of a single term, whose last term is matched as a prefix: "resu" finds "resume.txt".
QueryPtr term_prefix(sorvane::Field field, std::string_view text) {
  return std::make_unique<sorvane::PhrasePrefixQuery>(std::vector<Term>{Term::from_field_text(field, text)});
}

// The newest-first key of a row: last_modified as a non-negative integer,
// anything else 0.
std::int64_t row_time(const SearchRow& row) {
  const auto it = row.item.find("last_modified");
  if (it == row.item.end() || !it->is_number_integer()) return 0;
  // Negative times become 0 and so rank equal to entries without a time.
  return std::max<std::int64_t>(it->get<std::int64_t>(), 0);
}

}  // namespace

SearchOutcome folder_nav_search(files::FolderNavCells& cells, std::string_view query) {
  const auto q = items::fold_name_diacritics(query);
  auto* cell = cells.writer();
  if (!cell) return sorvane::err(std::string(files::kFolderNavMissing));
  // The writer cell is locked before the reader. Code that needs both must keep this order, or two
  // threads could wait on each other.
  std::shared_lock writer_lock(cell->lock);
  auto* reader = cells.reader();
  if (!reader) return sorvane::err(std::string(files::kFolderNavMissing));
  std::unique_lock reader_lock(reader->lock);
  const auto searcher = reader->reader.searcher();

  const auto& schema = cell->index->schema();
  auto name = schema.get_field("name");
  auto name_raw = schema.get_field("name_raw");
  auto name_tokens = schema.get_field("name_tokens");
  auto words = schema.get_field("words");
  // Every field is checked here because the clauses below dereference all four.
  for (const auto* field : {&name, &name_raw, &name_tokens, &words}) {
    if (!*field) return sorvane::err(field->error().display());
  }
  std::vector<sorvane::BooleanQuery::Subquery> clauses;
  const auto should = [&clauses](QueryPtr q) { clauses.emplace_back(sorvane::Occur::Should, std::move(q)); };
  should(boosted(term_prefix(*name_raw, q), 25));
  should(boosted(exact_term(*name_raw, q), 10));
  should(boosted(exact_term(*name, q), 5));
  should(boosted(term_prefix(*words, q), 8));
  should(boosted(exact_term(*words, q), 15));
  // No clause is added when the query gives no word query.
  if (auto fuzzy = normalize_query_words(*name_tokens, q)) should(boosted(std::move(fuzzy), 20));
  const sorvane::BooleanQuery boolean(std::move(clauses), 1);

  auto hits = sorvane::search_top_docs(*searcher, boolean, kFolderNavHitLimit, 0);
  if (!hits) return sorvane::err(hits.error().display());
  SearchReply reply;
  reply.data.reserve(hits->size());
  for (const auto& hit : *hits) {
    auto doc = searcher->fetch_document(hit.key);
    if (!doc) return sorvane::err(doc.error().display());
    auto item = sorvane::named_fields_to_json(sorvane::document_to_named_fields(*doc, searcher->schema()));
    reply.data.push_back(SearchRow{sorvane::document_value_to_json(item, std::nullopt), hit.value});
  }
  // The sort must be stable: hits arrive in score order, and entries with equal times have to keep
  // it.
  std::stable_sort(reply.data.begin(), reply.data.end(),
                   [](const SearchRow& a, const SearchRow& b) { return row_time(a) > row_time(b); });
  return reply;
}

// The handler keeps a reference to `cells`, which must outlive the registry's use of it.
void bind_folder_nav_search(commands::CommandRegistry& registry, files::FolderNavCells& cells) {
  registry.bind<commands::args::AltVezoSearch>(
      [&cells](commands::CommandRequest request, const commands::args::AltVezoSearch& args) {
        write_search_reply(std::move(request), folder_nav_search(cells, args.search_query.query));
      });
}

}  // namespace search
