#pragma once
// Writing a whole buffer to a file descriptor.
#include <string_view>

namespace platform {

// Writes every byte of `bytes` to `fd`, again after an interrupted or short
// write. False on failure, with errno saying why (EIO when a write took no
// byte without an error). Safe to call where only async-signal-safe calls
// are allowed.
bool write_all(int fd, std::string_view bytes);

}  // namespace platform
