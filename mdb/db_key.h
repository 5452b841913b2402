#pragma once
// Random identifiers and keys drawn from the 62 letters and digits
// (A-Z, a-z, 0-9), each character uniform and independent, from the
// operating system's cryptographically secure source. The clipboard
// database key uses 64 characters; theme ids use 12.

#include <cstddef>
#include <string>
#include <string_view>

namespace mdb {

inline constexpr std::string_view kKeyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Stops the program when the system's random source cannot be read (it only
// fails on kernels without getrandom).
std::string generate_db_key(std::size_t length);

}  // namespace mdb
