#include "items/property_list.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace items {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

sorvane::Result<void> refuse_repeats(std::span<const std::string_view> keys, const std::vector<std::string>& found) {
  for (const auto key : keys) {
    if (std::count(found.begin(), found.end(), key) > 1) {
      return sorvane::err("key " + std::string(key) + " occurs more than once");
    }
  }
  return sorvane::ok();
}

// The <key> texts of the top-level dictionary of the XML form.
sorvane::Result<std::vector<std::string>> xml_top_keys(std::string_view bytes) {
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed) return sorvane::err(std::string("not a property list: ") + parsed.description());
  pugi::xml_node dict = doc.document_element();
  if (std::string_view(dict.name()) == "plist")
    dict = dict.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (std::string_view(dict.name()) != "dict") return sorvane::err("the top level is not a dictionary");
  std::vector<std::string> keys;
  for (const auto key : dict.children("key")) keys.emplace_back(key.child_value());
  return keys;
}

// The binary form: a 32-byte trailer at the end (6 unused bytes, offset
// size, reference size, object count, top object, offset table offset; all
// big-endian), an offset table of object offsets, and objects whose first
// byte is a marker: high nibble the kind (0xD dictionary, 0x5 ASCII text,
// 0x6 UTF-16 text, 0x7 UTF-8 text), low nibble the count, or 0xF when an
// integer object (0x1n, 2^n bytes) with the count follows. A dictionary
// holds its key references, then its value references.
class BinaryKeys {
 public:
  explicit BinaryKeys(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::vector<std::string>> top_keys() {
    if (bytes_.size() < 8 + 32) return std::nullopt;
    const std::size_t trailer = bytes_.size() - 32;
    offset_size_ = byte(trailer + 6);
    ref_size_ = byte(trailer + 7);
    const auto objects = number(trailer + 8, 8);
    const auto top = number(trailer + 16, 8);
    table_ = number(trailer + 24, 8);
    if (!objects || !top || !table_ || offset_size_ == 0 || offset_size_ > 8 || ref_size_ == 0 || ref_size_ > 8) {
      return std::nullopt;
    }
    objects_ = *objects;
    auto at = object_offset(*top);
    if (!at || *at >= bytes_.size() || (byte(*at) >> 4) != 0xD) return std::nullopt;
    std::size_t next = *at + 1;
    const auto count = length(*at, next);
    if (!count || *count > bytes_.size()) return std::nullopt;
    std::vector<std::string> keys;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto ref = number(next + i * ref_size_, ref_size_);
      if (!ref) return std::nullopt;
      auto key = text(*ref);
      if (!key) return std::nullopt;
      keys.push_back(std::move(*key));
    }
    return keys;
  }

 private:
  unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  std::optional<std::uint64_t> number(std::size_t at, std::size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | byte(at + i);
    return value;
  }

  std::optional<std::size_t> object_offset(std::uint64_t object) const {
    if (object >= objects_ || object > (std::numeric_limits<std::size_t>::max() - *table_) / offset_size_) {
      return std::nullopt;
    }
    return number(*table_ + object * offset_size_, offset_size_);
  }

  // The count of the object whose marker is at `marker`; `next` is moved
  // past an extended count.
  std::optional<std::uint64_t> length(std::size_t marker, std::size_t& next) const {
    const unsigned low = byte(marker) & 0xF;
    if (low != 0xF) return low;
    if (next >= bytes_.size() || (byte(next) >> 4) != 0x1) return std::nullopt;
    const std::size_t size = std::size_t{1} << (byte(next) & 0xF);
    if (size > 8) return std::nullopt;
    const auto value = number(next + 1, size);
    next += 1 + size;
    return value;
  }

  // A key's text as UTF-8; UTF-16 keys outside ASCII become U+FFFD, which
  // no listed key holds.
  std::optional<std::string> text(std::uint64_t object) const {
    const auto at = object_offset(object);
    if (!at || *at >= bytes_.size()) return std::nullopt;
    const unsigned kind = byte(*at) >> 4;
    std::size_t next = *at + 1;
    const auto count = length(*at, next);
    if (!count || *count > bytes_.size()) return std::nullopt;
    const std::uint64_t size = kind == 0x6 ? *count * 2 : *count;
    if (kind != 0x5 && kind != 0x6 && kind != 0x7) return std::nullopt;
    if (next > bytes_.size() || size > bytes_.size() - next) return std::nullopt;
    if (kind != 0x6) return std::string(bytes_.substr(next, size));
    std::string out;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const unsigned unit = (byte(next + 2 * i) << 8) | byte(next + 2 * i + 1);
      out += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : std::string("\xEF\xBF\xBD");
    }
    return out;
  }

  std::string_view bytes_;
  unsigned offset_size_ = 0;
  unsigned ref_size_ = 0;
  std::uint64_t objects_ = 0;
  std::optional<std::uint64_t> table_;
};

}  // namespace

sorvane::Result<PlistTexts> parse_plist_texts(std::string_view bytes, std::span<const std::string_view> keys) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return sorvane::err("the file is too large");
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const bool binary = plist_is_binary(bytes.data(), size) != 0;
  plist_t raw = nullptr;
  if (binary) {
    plist_from_bin(bytes.data(), size, &raw);
  } else {
    plist_from_xml(bytes.data(), size, &raw);
  }
  PlistPtr root(raw);
  if (!root) return sorvane::err("not a property list");
  if (plist_get_node_type(root.get()) != PLIST_DICT) return sorvane::err("the top level is not a dictionary");

  std::vector<std::string> found;
  if (binary) {
    auto top = BinaryKeys(bytes).top_keys();
    if (!top) return sorvane::err("not a property list: malformed binary dictionary");
    found = std::move(*top);
  } else {
    auto top = xml_top_keys(bytes);
    if (!top) return sorvane::err(top.error());
    found = std::move(*top);
  }
  if (auto repeats = refuse_repeats(keys, found); !repeats) return sorvane::err(repeats.error());

  PlistTexts texts;
  for (const auto key : keys) {
    plist_t value = plist_dict_get_item(root.get(), std::string(key).c_str());
    if (!value) continue;
    if (plist_get_node_type(value) != PLIST_STRING) {
      return sorvane::err("key " + std::string(key) + " is not a text");
    }
    std::uint64_t length = 0;
    const char* chars = plist_get_string_ptr(value, &length);
    texts.emplace(std::string(key), std::string(chars ? chars : "", chars ? length : 0));
  }
  return texts;
}

sorvane::Result<PlistTexts> read_plist_texts(const std::filesystem::path& file,
                                             std::span<const std::string_view> keys) {
  // Opened without blocking and checked before reading: a FIFO named like a
  // property list in a scanned folder must not hang the scan.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return sorvane::err("cannot read the file: " + platform::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return sorvane::err("cannot read the file: " + platform::os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return sorvane::err("cannot read the file: not a regular file");
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return sorvane::err("cannot read the file: " + platform::os_error_text(errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_plist_texts(bytes, keys);
}

}  // namespace items
