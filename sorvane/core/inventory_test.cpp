#include "sorvane/core/inventory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace sorvane {
namespace {

std::vector<std::string> values(const std::vector<Tracked<std::string>>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(*t);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Inventory, ListsWhatIsAliveAndCompactsByTheTwiceRule) {
  Inventory<std::string> inventory;
  EXPECT_EQ(inventory.entry_count(), 0u);  // no entries: nothing to compact

  std::optional<Tracked<std::string>> a = inventory.track("a");
  std::optional<Tracked<std::string>> b = inventory.track("b");
  Tracked<std::string> c = inventory.track("c");
  auto c2 = c;  // a second handle keeps the same object
  EXPECT_EQ(values(inventory.list()), (std::vector<std::string>{"a", "b", "c"}));

  a.reset();
  // 3 entries, 2 live: 3 < 2 x 2, the dead entry stays.
  EXPECT_EQ(values(inventory.list()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(inventory.entry_count(), 3u);

  b.reset();
  // 3 entries, 1 live: 3 >= 2 x 1, both dead entries go.
  EXPECT_EQ(inventory.live_count(), 1u);
  EXPECT_EQ(inventory.entry_count(), 1u);
  EXPECT_EQ(values(inventory.list()), (std::vector<std::string>{"c"}));

  // map tracks a new object in the same inventory.
  auto upper = c.map([](const std::string& s) { return s + "!"; });
  EXPECT_EQ(values(inventory.list()), (std::vector<std::string>{"c", "c!"}));
}

TEST(Inventory, EntriesOfAnInventoryWithoutLiveObjectsAllGo) {
  Inventory<int> inventory;
  { auto a = inventory.track(1), b = inventory.track(2); }
  EXPECT_EQ(inventory.entry_count(), 0u);
  EXPECT_TRUE(inventory.list().empty());
}

TEST(Inventory, OutlivesItsLastHandleWhileObjectsAreTracked) {
  std::optional<Tracked<int>> kept;
  {
    Inventory<int> inventory;
    kept = inventory.track(7);
  }
  EXPECT_EQ(**kept, 7);
  auto other = kept->map([](const int& v) { return v + 1; });  // the inventory is still there
  EXPECT_EQ(*other, 8);
  kept.reset();
}

// Each probe marks itself released in a side table, so a listed handle can be
// checked without touching a released object.
constexpr int kProbes = 4000;
std::array<std::atomic<bool>, kProbes> released;

struct Probe {
  int id;
  explicit Probe(int i) : id(i) {}
  Probe(Probe&& other) noexcept : id(std::exchange(other.id, -1)) {}
  Probe(const Probe&) = delete;
  ~Probe() {
    if (id >= 0) released[id] = true;
  }
};

TEST(Inventory, AListNeverYieldsAReleasedObject) {
  for (auto& r : released) r = false;
  Inventory<Probe> inventory;
  std::atomic<bool> done = false;
  std::atomic<int> listed = 0;

  std::vector<std::thread> makers;
  for (int t = 0; t < 4; ++t) {
    makers.emplace_back([&, t] {
      for (int i = t; i < kProbes; i += 4) {
        auto handle = inventory.track(Probe(i));
        if (i % 3 == 0) std::this_thread::yield();
      }  // released at once
    });
  }
  std::thread lister([&] {
    while (!done) {
      for (const auto& h : inventory.list()) {
        EXPECT_FALSE(released[h->id].load()) << h->id;
        ++listed;
      }
    }
  });
  for (auto& m : makers) m.join();
  done = true;
  lister.join();

  EXPECT_EQ(inventory.live_count(), 0u);
  EXPECT_EQ(inventory.entry_count(), 0u);
  for (int i = 0; i < kProbes; ++i) EXPECT_TRUE(released[i]) << i;
}

TEST(Inventory, WaitersSeeReleases) {
  Inventory<int> inventory;
  auto handle = std::make_optional(inventory.track(1));
  std::thread releaser([&] { handle.reset(); });
  inventory.wait_until([](size_t live) { return live == 0; });
  releaser.join();
  EXPECT_EQ(inventory.live_count(), 0u);
}

}  // namespace
}  // namespace sorvane
