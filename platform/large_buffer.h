#pragma once
// Memory for one large buffer that lives for a single task (a file read
// whole, a block unpacked), taken from the system as its own mapping.
//
// A buffer of 2 MiB or more is aligned to, and rounded up to, 2 MiB and
// advised for transparent huge pages: the first write to 20 MB then costs
// ten page faults instead of five thousand, which on a virtual machine is
// the larger part of reading a 20 MB file (about 200 ms of faults against
// 10 ms). Where the system has no huge pages the advice is ignored and the
// buffer works as before. The memory goes back to the system when the
// buffer is dropped; it starts zeroed.
#include <cstddef>
#include <string_view>
#include <utility>

#include "sorvane-common/result.h"

namespace platform {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // A buffer of `size` bytes; the system's text when the memory is refused.
  static sorvane::Result<LargeBuffer> allocate(std::size_t size);

  LargeBuffer(LargeBuffer&& other) noexcept
      : map_(std::exchange(other.map_, nullptr)),
        mapped_(std::exchange(other.mapped_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  char* data() { return static_cast<char*>(map_); }
  const char* data() const { return static_cast<const char*>(map_); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }
  // Makes the buffer `size` bytes long, at most its size when allocated.
  void shrink(std::size_t size) { size_ = size < size_ ? size : size_; }

 private:
  void* map_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform
