#pragma once
// For tests: an item index of several segments built with the real writer,
// and small builders of expected query trees (compared by debug text).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "items/item_index_test_support.h"
#include "search/item_query.h"
#include "search/query_words.h"
#include "search/word_data.h"

namespace search::test_support {

using QueryPtr = std::unique_ptr<sorvane::Query>;
using sorvane::Field;
using sorvane::Occur;
using sorvane::Term;

inline QueryPtr term_q(Field f, std::string_view text) {
  return std::make_unique<sorvane::TermQuery>(Term::from_field_text(f, text), sorvane::RecordOption::Basic);
}
inline QueryPtr prefix_q(Field f, std::string_view text) {
  return std::make_unique<sorvane::FuzzyTermQuery>(Term::from_field_text(f, text), 0, true, true);
}
inline std::vector<Term> terms(Field f, const Words& words) {
  std::vector<Term> out;
  for (const auto& w : words) out.push_back(Term::from_field_text(f, w));
  return out;
}
inline QueryPtr phrase_q(Field f, const Words& words) {
  return std::make_unique<sorvane::PhraseQuery>(terms(f, words));
}
inline QueryPtr phrase_prefix_q(Field f, const Words& words, uint32_t max_expansions = 50) {
  auto q = std::make_unique<sorvane::PhrasePrefixQuery>(terms(f, words));
  q->set_max_expansions(max_expansions);
  return q;
}
inline QueryPtr boost_q(QueryPtr q, float by) { return std::make_unique<sorvane::BoostQuery>(std::move(q), by); }

template <class... Q>
std::vector<Clause> clauses_of(Occur occur, Q... qs) {
  std::vector<Clause> out;
  (out.emplace_back(occur, std::move(qs)), ...);
  return out;
}
// Boolean queries as the search builds them: minimum Should matches 1 when
// every clause is Should and there is one, else 0.
inline QueryPtr bool_q(std::vector<Clause> clauses) {
  const bool all_should = !clauses.empty() && std::all_of(clauses.begin(), clauses.end(),
                                                          [](const Clause& c) { return c.first == Occur::Should; });
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses), all_should ? 1 : 0);
}
template <class... Q>
QueryPtr should_q(Q... qs) {
  return bool_q(clauses_of(Occur::Should, std::move(qs)...));
}
template <class... Q>
QueryPtr must_q(Q... qs) {
  return bool_q(clauses_of(Occur::Must, std::move(qs)...));
}

inline std::string text_of(const QueryPtr& q) { return q ? q->debug_text() : "(none)"; }
inline std::string text_of(const std::vector<Clause>& clauses) {
  std::string out;
  for (const auto& [occur, q] : clauses) out += sorvane::occur_name(occur) + " " + q->debug_text() + "\n";
  return out;
}

// An item index published into the test's own cells; each add_segment is
// one commit, so one segment (the default merge policy waits for 8).
class SearchIndexTest : public items::test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
  }
  const items::SearchFields& f() const { return *cells_.search_fields(); }
  std::shared_ptr<const sorvane::Searcher> searcher() const { return cells_.search_reader()->reader.searcher(); }
  void add_segment(std::vector<sorvane::DefaultDocument> docs) { add_and_commit(cells_, std::move(docs)); }

  // The "id" texts of the hits of the joined clauses, best first.
  std::vector<std::string> hit_ids(std::vector<Clause> clauses, size_t limit = 50) const {
    auto query = bool_q(std::move(clauses));
    auto s = searcher();
    auto hits = sorvane::search_top_docs(*s, *query, limit, 0);
    EXPECT_TRUE(hits) << hits.error().display();
    std::vector<std::string> ids;
    if (!hits) return ids;
    for (const auto& hit : *hits) {
      auto doc = s->fetch_document(hit.key);
      EXPECT_TRUE(doc);
      for (const auto& entry : doc->entries()) {
        if (entry.field() != f().id) continue;
        const auto value = doc->read_value(entry.addr());
        if (const auto* id = std::get_if<std::string_view>(&value)) ids.emplace_back(*id);
      }
    }
    return ids;
  }

  items::ItemIndexCells cells_;
};

// A document of an item as the item builders shape its name: "name" and
// "name_tokens" as given, "name_raw" lower-cased, "words" the lowered name
// and each of its words, "first_letter" its first byte; then `more`.
inline sorvane::DefaultDocument item(const items::SearchFields& f, std::string id, std::string name, std::string kind,
                                     std::vector<std::pair<Field, items::test_support::Value>> more = {}) {
  const std::string lowered = lower_case(name);
  std::vector<std::pair<Field, items::test_support::Value>> values = {
      {f.id, id}, {f.name, name}, {f.name_tokens, name}, {f.name_raw, lowered}, {f.kind, kind}, {f.words, lowered}};
  for (const auto& w : query_words(name)) values.emplace_back(f.words, w);
  if (!lowered.empty()) values.emplace_back(f.first_letter, lowered.substr(0, 1));
  for (auto& v : more) values.push_back(std::move(v));
  return items::test_support::item_doc(std::move(values));
}

}  // namespace search::test_support
