#include "search/item_query.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "items/startup_indexing.h"
#include "search/content_query.h"
#include "search/query_words.h"
#include "search/search_test_support.h"

namespace search {
namespace {

using namespace test_support;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class ItemQueryTest : public SearchIndexTest {
 protected:
  std::vector<Clause> built(std::string_view lowered, std::string_view typed, SearchMode mode,
                            ItemQuerySettings settings = {}) {
    return build_item_query(*searcher(), f(), lowered, typed, mode, settings, &synonyms_);
  }
  // The six clauses every full search starts with, over an index without
  // abbreviations that begin with the query.
  std::vector<Clause> common(std::string_view lowered, std::string_view typed) const {
    std::vector<Clause> out;
    out.emplace_back(Occur::Should, boost_q(term_q(f().query, typed), 500000.0f));
    out.emplace_back(Occur::Should, boost_q(term_q(f().auto_trigger, typed), 1000.0f));
    out.emplace_back(Occur::Should, boost_q(term_q(f().abbrev, lowered), 100.0f));
    out.emplace_back(Occur::Should, boost_q(phrase_prefix_q(f().name_raw, {std::string(lowered)}), 10.0f));
    out.emplace_back(Occur::Should, boost_q(term_q(f().name_raw, lowered), 1.0f));
    out.emplace_back(Occur::Should, boost_q(phrase_prefix_q(f().words, {std::string(lowered)}), 2.0f));
    return out;
  }
  QueryPtr file_kinds() const {
    return std::make_unique<sorvane::ConstScoreQuery>(
        std::make_unique<sorvane::TermSetQuery>(
            std::vector<Term>{Term::from_field_text(f().kind, "File"), Term::from_field_text(f().kind, "dir")}),
        0.0f);
  }
  // The clauses of the file-prefix search around the given alternatives.
  std::vector<Clause> file_prefix(std::string_view lowered, std::vector<Clause> extra_alternatives) const {
    std::vector<Clause> alternatives;
    alternatives.emplace_back(Occur::Should, phrase_prefix_q(f().name_raw, {std::string(lowered)}));
    alternatives.emplace_back(Occur::Should, term_q(f().name_raw, lowered));
    alternatives.emplace_back(Occur::Should, phrase_prefix_q(f().words, {std::string(lowered)}));
    for (auto& a : extra_alternatives) alternatives.push_back(std::move(a));
    std::vector<Clause> out;
    out.emplace_back(Occur::Must, file_kinds());
    out.emplace_back(Occur::Must, bool_q(std::move(alternatives)));
    out.emplace_back(Occur::Should, boost_q(phrase_prefix_q(f().name_raw, {std::string(lowered)}), 10.0f));
    out.emplace_back(Occur::Should, boost_q(term_q(f().name_raw, lowered), 1.0f));
    out.emplace_back(Occur::Should, boost_q(phrase_prefix_q(f().words, {std::string(lowered)}), 2.0f));
    out.emplace_back(Occur::Should, boost_q(term_q(f().words, lowered), 15.0f));
    return out;
  }
  QueryPtr content(std::string_view lowered, bool any_words) {
    return build_content_query(*searcher(), lowered, f(), any_words, &synonyms_);
  }

  const SynonymTable synonyms_ = build_synonym_table("3\tiii,three\n");
};

TEST_F(ItemQueryTest, ModesAndSettingsAsTrees) {
  // One letter: applications of that first letter; the trigger as typed.
  EXPECT_EQ(text_of(built("s", "S", SearchMode::OneLetter, {.prefix_mode = true, .file_content_search = true})),
            text_of([&] {
              std::vector<Clause> c;
              c.emplace_back(Occur::Must, term_q(f().first_letter, "s"));
              c.emplace_back(Occur::Must, term_q(f().kind, "Application"));
              c.emplace_back(Occur::Should, boost_q(term_q(f().auto_trigger, "S"), 1000.0f));
              return c;
            }()));

  // fsMode "prefix" or "none": files excluded, no per-word or content clause.
  for (ItemQuerySettings settings : {ItemQuerySettings{.prefix_mode = true, .file_content_search = true},
                                     ItemQuerySettings{.files_off = true, .file_content_search = true}}) {
    auto expected = common("report", "Report");
    expected.insert(expected.begin(), Clause(Occur::MustNot, file_kinds()));
    EXPECT_EQ(text_of(built("report", "Report", SearchMode::Full, settings)), text_of(expected));
  }

  // fsMode "all": the content clause at 0.05 when file content is searched;
  // no per-word clause in an empty index.
  {
    auto expected = common("report", "Report");
    expected.emplace_back(Occur::Should, boost_q(content("report", true), 0.05f));
    EXPECT_EQ(text_of(built("report", "Report", SearchMode::Full, {.file_content_search = true, .any_words = true})),
              text_of(expected));
    EXPECT_EQ(text_of(built("report", "Report", SearchMode::Full)), text_of(common("report", "Report")));
  }

  // File prefix: the fuzzy words x20 and the content x2 among the name
  // alternatives.
  {
    std::vector<Clause> extra;
    extra.emplace_back(Occur::Should, boost_q(normalize_query_words(f().name_tokens, "tax report"), 20.0f));
    extra.emplace_back(Occur::Should, boost_q(content("tax report", false), 2.0f));
    EXPECT_EQ(text_of(built("tax report", "Tax Report", SearchMode::FilePrefix, {.file_content_search = true})),
              text_of(file_prefix("tax report", std::move(extra))));
  }
  // One byte after the prefix: no content, the first letter x100 on top.
  {
    std::vector<Clause> extra;
    extra.emplace_back(Occur::Should, boost_q(normalize_query_words(f().name_tokens, "r"), 20.0f));
    auto expected = file_prefix("r", std::move(extra));
    expected.emplace_back(Occur::Should, boost_q(term_q(f().first_letter, "r"), 100.0f));
    EXPECT_EQ(text_of(built("r", "r", SearchMode::FilePrefixOneLetter, {.file_content_search = true})),
              text_of(expected));
  }
  // The bare prefix: no words, no content.
  EXPECT_EQ(text_of(built("", "", SearchMode::FilePrefix, {.file_content_search = true})),
            text_of(file_prefix("", {})));
  // Punctuation only: no words, so no fuzzy word query.
  EXPECT_EQ(text_of(built("?!", "?!", SearchMode::FilePrefix)), text_of(file_prefix("?!", {})));
}

TEST_F(ItemQueryTest, AStoredCommandIndexedAtTheStartIsFoundByAnyWordOfItsName) {
  // The start-up document has no name tokens: the raw name fields alone
  // must take the lower-cased query.
  add_segment({items::command_document(f(), {"c1", "Harbour Lantern", "Lights the lantern", std::nullopt, {}},
                                       nlohmann::json::object(), std::nullopt),
               item(f(), "mail", "Mail", "Application")});
  for (std::string_view typed : {"lantern", "Lant", "harbour", "Harbour Lan", "HARBOUR LANTERN"}) {
    const std::string lowered = items::lower_cased(typed);
    EXPECT_EQ(hit_ids(built(lowered, typed, SearchMode::Full)), std::vector<std::string>{"c1"}) << typed;
  }
}

TEST_F(ItemQueryTest, OneLetterFindsApplicationsOfThatLetter) {
  add_segment({item(f(), "safari", "Safari", "Application"), item(f(), "tips", "Safari Tips", "Bookmark"),
               item(f(), "mail", "Mail", "Application")});
  add_segment({item(f(), "slack", "Slack", "Application", {{f().auto_trigger, std::string("s")}}),
               item(f(), "notes", "Notes", "Application", {{f().auto_trigger, std::string("s")}}),
               item(f(), "sheet", "sheet.txt", "File")});
  const auto hits = hit_ids(built("s", "s", SearchMode::OneLetter));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], "slack");  // its trigger term x1000 on top
  EXPECT_EQ(hits[1], "safari");
}

TEST_F(ItemQueryTest, FilesAreNeverHitsWhenFilesAreOff) {
  add_segment({item(f(), "file", "report", "File"), item(f(), "dir", "reports", "dir")});
  add_segment({item(f(), "app", "Report Builder", "Application"),
               item(f(), "file2", "Report", "File", {{f().query, std::string("report")}})});
  EXPECT_EQ(hit_ids(built("report", "report", SearchMode::Full, {.files_off = true})), std::vector<std::string>{"app"});
  EXPECT_EQ(sorted(hit_ids(built("report", "report", SearchMode::Full))),
            (std::vector<std::string>{"app", "dir", "file", "file2"}));
  // The file-prefix search finds only files and folders.
  EXPECT_EQ(sorted(hit_ids(built("report", "report", SearchMode::FilePrefix))),
            (std::vector<std::string>{"dir", "file", "file2"}));
}

TEST_F(ItemQueryTest, PerWordClauseOnlyWhenEveryWordBeginsANameToken) {
  add_segment({item(f(), "mail", "Mail", "Application")});
  add_segment({item(f(), "store", "App Store", "Application")});
  auto per_word = [&](std::string_view q) {
    const auto clauses = built(q, q, SearchMode::Full);
    // The six common clauses, then the per-word clause when there is one.
    return clauses.size() == 7 ? clauses[6].second->debug_text() : std::string("(none)");
  };
  EXPECT_EQ(per_word("mail app"),
            boost_q(must_q(should_q(term_q(f().name_tokens, "mail")), should_q(term_q(f().name_tokens, "app"))), 20.0f)
                ->debug_text());
  EXPECT_EQ(per_word("mail apx"), "(none)");
  EXPECT_EQ(per_word("?!"), "(none)");
  // Hits: both words anywhere in the name tokens of one item... or the name
  // prefix of another.
  EXPECT_EQ(hit_ids(built("app st", "app st", SearchMode::Full)), std::vector<std::string>{"store"});
}

TEST_F(ItemQueryTest, PrefixExpansionCapsAndSegmentOrder) {
  auto numbered = [](std::string_view stem, int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%03d", i);
      text += std::string(stem) + buf + " ";
    }
    return text;
  };
  // Segment 1: abcd000-abcd079 (80); segment 2: abcd050-abcd109 (60, 30 of
  // them new). One-letter words: 1100 terms starting with q.
  add_segment(
      {item(f(), "a", numbered("abcd", 0, 80), "Application"), item(f(), "q", numbered("q", 0, 1100), "Application")});
  add_segment({item(f(), "b", numbered("abcd", 50, 110), "Application")});

  // Segments come in the searcher's order (by segment id): the first gives
  // all its terms, the second its first new ones up to the cap of 100.
  auto names = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%03d", i);
      out.push_back(std::string("abcd") + buf);
    }
    return out;
  };
  ASSERT_EQ(searcher()->segment_readers().size(), 2u);
  const bool eighty_first = searcher()->segment_readers()[0]->num_docs() == 2;
  std::vector<std::string> expected = eighty_first ? names(0, 80) : names(50, 110);
  for (const auto& more : eighty_first ? names(80, 100) : names(0, 40)) expected.push_back(more);
  EXPECT_EQ(expand_prefix_terms(*searcher(), f().name_tokens, "abcd"), expected);
  EXPECT_EQ(expand_prefix_terms(*searcher(), f().name_tokens, "q").size(), 1000u);
  EXPECT_EQ(expand_prefix_terms(*searcher(), f().name_tokens, "ab").size(), 110u);  // below the cap of 500
  EXPECT_EQ(expand_prefix_terms(*searcher(), f().name_tokens, "").size(), 0u);
  EXPECT_EQ(expand_prefix_terms(*searcher(), f().name_tokens, "zz").size(), 0u);
  // The stream starts at the word itself: a term equal to it counts.
  EXPECT_EQ(expand_prefix_terms(*searcher(), f().name_tokens, "abcd042"), std::vector<std::string>{"abcd042"});
}

TEST_F(ItemQueryTest, AbbreviationClause) {
  auto abbrev_doc = [&](std::string id, std::vector<std::string> forms) {
    std::vector<std::pair<Field, items::test_support::Value>> more;
    for (auto& form : forms) more.emplace_back(f().abbrev, form);
    return item(f(), std::move(id), id, "Application", std::move(more));
  };
  add_segment({abbrev_doc("code", {"vscode", "vsc"}), abbrev_doc("vs", {"vs"})});
  add_segment({abbrev_doc("other", {"xyz"})});
  EXPECT_EQ(
      build_abbrev_clause(*searcher(), f().abbrev, "vs")->debug_text(),
      should_q(boost_q(term_q(f().abbrev, "vs"), 50000.0f), boost_q(term_q(f().abbrev, "vsc"), 500.0f))->debug_text());
  // Only longer completions: a Boolean query without clauses, no hit.
  EXPECT_EQ(build_abbrev_clause(*searcher(), f().abbrev, "vsco")->debug_text(),
            sorvane::BooleanQuery({}, 0).debug_text());
  std::vector<Clause> only;
  only.emplace_back(Occur::Should, build_abbrev_clause(*searcher(), f().abbrev, "vsco"));
  EXPECT_EQ(hit_ids(std::move(only)), std::vector<std::string>{});
  // No term begins with the query: its own term x100.
  EXPECT_EQ(build_abbrev_clause(*searcher(), f().abbrev, "qq")->debug_text(),
            boost_q(term_q(f().abbrev, "qq"), 100.0f)->debug_text());
  // The exact abbreviation outranks the one a letter longer.
  std::vector<Clause> vs;
  vs.emplace_back(Occur::Should, build_abbrev_clause(*searcher(), f().abbrev, "vs"));
  EXPECT_EQ(hit_ids(std::move(vs)), (std::vector<std::string>{"vs", "code"}));
}

TEST_F(ItemQueryTest, FilePrefixOneLetterAndTheBarePrefix) {
  std::vector<sorvane::DefaultDocument> first, second;
  for (int i = 100; i < 160; ++i)
    first.push_back(item(f(), "f" + std::to_string(i), "file" + std::to_string(i), "File"));
  first.push_back(item(f(), "app", "aardvark", "Application"));
  for (int i = 100; i < 110; ++i)
    second.push_back(item(f(), "d" + std::to_string(i), "dir" + std::to_string(i), "dir"));
  second.push_back(item(f(), "rfile", "r", "File"));
  second.push_back(item(f(), "rdir", "reports", "dir"));
  add_segment(std::move(first));
  add_segment(std::move(second));

  // 'r': only files and folders; the exact name and the first letter first.
  const auto r = hit_ids(built("r", "r", SearchMode::FilePrefixOneLetter));
  EXPECT_EQ(sorted(r), (std::vector<std::string>{"rdir", "rfile"}));
  EXPECT_EQ(r[0], "rfile");

  // The bare prefix covers the lowest 50 terms of each segment's name_raw
  // and words: in the first, 'aardvark' (no file) and file100-file148.
  std::vector<std::string> expected = {"rdir", "rfile"};
  for (int i = 100; i < 149; ++i) expected.push_back("f" + std::to_string(i));
  for (int i = 100; i < 110; ++i) expected.push_back("d" + std::to_string(i));
  EXPECT_EQ(sorted(hit_ids(built("", "", SearchMode::FilePrefix), 200)), sorted(expected));
}

}  // namespace
}  // namespace search
