#include "custom_commands/unique_id.h"

#include <gtest/gtest.h>

#include <fstream>

namespace custom_commands {
namespace {

const auto kWorkedClock =
    std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(1'700'000'000'123'456'789)));

TEST(UniqueIdTest, WorkedExamples) {
  EXPECT_EQ(format_unique_id(0x0123456789abcdefull, 1'700'000'000'123'456'789ull, 74565),
            "16b4d999-b42e-00fa-0001-234501234567");
  // The bytes of the random device are read in order as a little-endian
  // number.
  const std::string device = ::testing::TempDir() + "unique-id-random";
  std::ofstream(device, std::ios::binary) << std::string("\xef\xcd\xab\x89\x67\x45\x23\x01", 8);
  IdSources sources{device, [] { return kWorkedClock; }, [] { return 74565u; }};
  EXPECT_EQ(new_unique_id(sources), "16b4d999-b42e-00fa-0001-234501234567");
  // Without a random device groups 1-3 are the clock and group 5 ends in zeros.
  sources.random_device = "/nonexistent/random";
  EXPECT_EQ(new_unique_id(sources), "17979cfe-3d85-cd15-0001-234500000000");
  // A device that ends early leaves the rest zero.
  std::ofstream(device, std::ios::binary | std::ios::trunc) << std::string("\xef\xcd", 2);
  sources.random_device = device;
  EXPECT_EQ(new_unique_id(sources), format_unique_id(0xcdef, 1'700'000'000'123'456'789ull, 74565));
}

TEST(UniqueIdTest, EveryIdentifierHasTheFixedShape) {
  for (int i = 0; i < 20; ++i) {
    const std::string id = new_unique_id();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t at = 0; at < id.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(id[at], '-') << id;
      } else {
        EXPECT_NE(std::string_view("0123456789abcdef").find(id[at]), std::string_view::npos) << id;
      }
    }
  }
  EXPECT_NE(new_unique_id(), new_unique_id());
}

}  // namespace
}  // namespace custom_commands
