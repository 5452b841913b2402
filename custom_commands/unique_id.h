#pragma once
// Identifiers of the records a user creates (custom commands, search mods,
// instant-send actions, realms made without one): 36 characters, five
// groups of lower-case hexadecimal digits of 8, 4, 4, 4 and 12 joined by
// "-". With r the 8 bytes read from the random device (little-endian; bytes
// that could not be read are 0), t the clock in nanoseconds since 1970
// (wrapping at 2^64; 0 before 1970), p the process id and v = r XOR t:
//
//   group 1  bits 63-32 of v      group 4  bits 31-16 of p
//   group 2  bits 31-16 of v      group 5  bits 15-0 of p, then
//   group 3  bits 15-0 of v                bits 63-32 of r (not of v)
//
// No version or variant bits; never compared with existing identifiers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace custom_commands {

struct IdSources {
  std::string random_device = "/dev/urandom";
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::function<std::uint32_t()> pid;  // empty: this process's id
};

// The identifier of r, t and p.
std::string format_unique_id(std::uint64_t r, std::uint64_t t, std::uint32_t p);

// A new identifier; never fails (an unreadable random device counts as
// zero bytes).
std::string new_unique_id(const IdSources& sources);
std::string new_unique_id();

}  // namespace custom_commands
