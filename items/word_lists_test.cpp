/*
 * Pins the size of both tables, samples lookups that must hit or miss, and checks that eight
 * threads are all given the same map.
 */
#include "items/word_lists.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace items {
namespace {

TEST(WordLists, SizesAndLookups) {
  EXPECT_EQ(stop_words().size(), 19u);
  EXPECT_EQ(word_form_map().size(), 245u);
  EXPECT_TRUE(stop_words().contains("goddamn"));
  EXPECT_FALSE(stop_words().contains("The"));  // exact, case-sensitive
  EXPECT_FALSE(stop_words().contains("them"));
  const std::vector<std::pair<std::string_view, std::string_view>> forms = {
      {"went", "go"},  {"people", "person"},  {"city", "cities"}, {"less", "least"},
      {"ive", "have"}, {"smartest", "smart"}, {"torn", "tear"},   {"stimuli", "stimulus"},
  };
  for (const auto& [form, base] : forms) {
    auto it = word_form_map().find(form);
    // Stops the test here, since the next line would dereference end().
    ASSERT_NE(it, word_form_map().end()) << form;
    EXPECT_EQ(it->second, base);
  }
  EXPECT_FALSE(word_form_map().contains("Went"));
  // A replacement is not a key.
  EXPECT_FALSE(word_form_map().contains("go"));
}

TEST(WordLists, ConcurrentFirstUseSeesOneList) {
  std::vector<std::thread> threads;
  std::vector<const void*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Captures i by value because the loop goes on changing it; each thread writes only its own
    // preallocated slot, so no lock is needed.
    threads.emplace_back([&, i] { seen[i] = &word_form_map(); });
  }
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace items
