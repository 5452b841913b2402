/*
 * Takes a buffer's memory straight from mmap and returns it with munmap. The allocation picks a
 * page size, rounds the length up to it and, for big buffers, trims the mapping to a huge-page
 * boundary. Destruction and move assignment unmap exactly what was kept.
 */
#include "platform/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/os_error.h"

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

sorvane::Result<LargeBuffer> LargeBuffer::allocate(std::size_t size) {
  LargeBuffer buffer;
  if (size == 0) return buffer;
  // 3 MiB takes the huge path and becomes 4 MiB; 5000 bytes with 4096-byte pages become 8192.
  const bool huge = size >= kHugePage;
  const std::size_t page = huge ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Keeps the rounding and the extra huge page below from wrapping around.
  if (size > SIZE_MAX - 2 * page) return sorvane::err(os_error_text(ENOMEM));
  const std::size_t length = (size + page - 1) / page * page;
  // A huge page covers only a 2 MiB-aligned stretch: map one page more and
  // give back the unaligned head and the rest of the tail.
  const std::size_t asked = huge ? length + kHugePage : length;
  void* map = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return sorvane::err(os_error_text(errno));
  auto* start = static_cast<char*>(map);
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // A mapping at 5 MiB gives a head of 1 MiB, so the buffer starts at 6 MiB.
    const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
    if (head > 0) ::munmap(start, head);
    if (kHugePage - head > 0) ::munmap(start + head + length, kHugePage - head);
    start += head;
    ::madvise(start, length, MADV_HUGEPAGE);  // only advice: refused, the pages are small
  }
  buffer.map_ = start;
  buffer.mapped_ = length;
  buffer.size_ = size;
  return buffer;
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    // Unmaps by mapped_, since shrink() lowers only size_.
    if (map_ != nullptr) ::munmap(map_, mapped_);
    map_ = std::exchange(other.map_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() {
  if (map_ != nullptr) ::munmap(map_, mapped_);
}

}  // namespace platform
