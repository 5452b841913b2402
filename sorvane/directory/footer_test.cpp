/*
 * Tests the footer from both sides: files produced through the writers are taken apart byte by
 * byte, and hand-built files, good and damaged, are fed to extract_footer. MemoryFile takes the
 * place of the disk and can refuse bytes beyond a cap. file_with_footer assembles body, JSON,
 * length and magic without FooterWriter, so that one part can be wrong while the others stay
 * right.
 */
#include "sorvane/directory/footer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "sorvane-common/little_endian.h"
#include "sorvane/directory/index_file_writer.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// A finishing writer into memory that can be made to fail.
class MemoryFile final : public FinishingWriter {
 public:
  // fail_after caps the total size in bytes; the default SIZE_MAX is no cap in practice. The
  // vector is held by reference, so it must outlive the writer and can be inspected once the
  // writer is gone.
  explicit MemoryFile(Bytes& out, size_t fail_after = SIZE_MAX) : out_(out), fail_after_(fail_after) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // A write that would cross the cap is refused whole, so nothing of it reaches the vector.
    if (out_.size() + bytes.size() > fail_after_) return err(IoError(IoErrorKind::Other, "disk full"));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override {
    finished = true;
    return ok();
  }
  bool finished = false;

 private:
  Bytes& out_;
  size_t fail_after_;
};

// claimed_len replaces the true JSON length in the trailer, which lets a test state a length that
// the file does not hold.
Bytes file_with_footer(const Bytes& body, std::string_view json, uint32_t magic = kFooterMagic,
                       std::optional<uint32_t> claimed_len = std::nullopt) {
  Bytes out = body;
  out.insert(out.end(), json.begin(), json.end());
  write_u32(claimed_len.value_or(static_cast<uint32_t>(json.size())), out);
  write_u32(magic, out);
  return out;
}

std::string footer_json(uint32_t format, uint32_t crc = 0) { return Footer{{0, 25, 0, format}, crc}.to_json(); }

TEST(Footer, FinishedFileEndsWithTheFooterAndTheCrcOfTheBody) {
  Bytes body(20000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 31);
  const uint32_t expected_crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
  // The sizes take different paths through the 8192-byte buffer: chunks of 7 fill it to 8190 bytes
  // before it is written out, the second chunk of 8192 bypasses it, and 20000 bypasses it at once.
  // The file must come out the same.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{8192}, size_t{20000}}) {
    SCOPED_TRACE(chunk);
    Bytes file;
    IndexFileWriter w(std::make_unique<FooterWriter>(std::make_unique<MemoryFile>(file)));
    for (size_t at = 0; at < body.size(); at += chunk) {
      ASSERT_TRUE(w.write_all(std::span(body).subspan(at, std::min(chunk, body.size() - at))));
    }
    ASSERT_TRUE(w.finish());
    const std::string json = "{\"version\":{\"major\":0,\"minor\":25,\"patch\":0,\"index_format_version\":7},\"crc\":" +
                             std::to_string(expected_crc) + "}";
    ASSERT_EQ(file.size(), body.size() + json.size() + 8);
    EXPECT_EQ(std::string(file.begin() + body.size(), file.end() - 8), json);
    EXPECT_EQ(load_u32_le(file.data() + file.size() - 8), json.size());
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x39, 0x05, 0x00, 0x00}));

    auto extracted = extract_footer(FileSlice::from_bytes(OwnedBytes::from_vector(file)));
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->first.crc, expected_crc);
    EXPECT_EQ(extracted->first.version, engine_version());
    EXPECT_EQ(extracted->second.len(), body.size());
  }
}

// Apart from the first two, the files carry valid JSON, so the one altered field decides the
// error. The file claiming 50001 is also shorter than its claim, so its message shows that the
// limit is checked before the length.
TEST(Footer, ChecksFireInOrder) {
  const std::string good = footer_json(7);
  struct Case {
    const char* name;
    Bytes file;
    IoErrorKind kind;
    std::string message;
  } cases[] = {
      {"3 bytes", Bytes(3, 0), IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than 4 bytes (len=3)."},
      {"6 bytes", Bytes(6, 0), IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"magic 1338", file_with_footer({}, good, 1338), IoErrorKind::InvalidData,
       "Footer magic byte mismatch. File corrupted or index was created using old an sorvane version which is "
       "not supported anymore. Please use sorvane 0.15 or above to recreate the index."},
      {"J 50001", file_with_footer({}, good, kFooterMagic, 50001), IoErrorKind::InvalidData,
       "Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or the index was created "
       "with a different & old version of sorvane."},
      {"J 50000 passes the limit", file_with_footer({}, good, kFooterMagic, 50000), IoErrorKind::UnexpectedEof,
       "File corrupted. The file is smaller than it's footer bytes (len=50008)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = extract_footer(FileSlice::from_bytes(OwnedBytes::from_vector(c.file)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A 50000-byte footer in a file long enough for it is accepted.
  std::string big = good;
  // Spaces go in before the closing brace, where JSON allows them, so the text grows to the limit
  // and still parses.
  big.insert(big.size() - 1, std::string(50000 - good.size(), ' '));
  ASSERT_EQ(big.size(), 50000u);
  EXPECT_TRUE(extract_footer(FileSlice::from_bytes(OwnedBytes::from_vector(file_with_footer({}, big)))));
}

// The accepted forms are the object, the array and an object with an unknown key. 4294967296 is
// one more than a uint32_t holds. The last case has a correct length and magic around JSON that
// breaks off, so its UnexpectedEof comes from the parser's error, not from a size check.
TEST(Footer, FooterJsonMustBeTheRecord) {
  struct Case {
    std::string json;
    bool ok;
    IoErrorKind kind;
  } cases[] = {
      {footer_json(7), true, {}},
      {"[{\"major\":0,\"minor\":1,\"patch\":0,\"index_format_version\":5},9]", true, {}},
      {"{\"version\":{\"major\":0,\"minor\":1,\"patch\":0,\"index_format_version\":5,\"x\":1},\"crc\":1}", true, {}},
      {"{\"version\":{\"major\":0,\"minor\":1,\"patch\":0},\"crc\":1}", false, IoErrorKind::InvalidData},
      {"{\"crc\":1,\"crc\":2}", false, IoErrorKind::InvalidData},
      {"{\"version\":{\"major\":0,\"minor\":1,\"patch\":0,\"index_format_version\":5},\"crc\":4294967296}", false,
       IoErrorKind::InvalidData},
      {footer_json(7) + "x", false, IoErrorKind::InvalidData},
      {"{\"version\":{\"major\":0", false, IoErrorKind::UnexpectedEof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = extract_footer(FileSlice::from_bytes(OwnedBytes::from_vector(file_with_footer({1, 2}, c.json))));
    ASSERT_EQ(static_cast<bool>(r), c.ok) << (r ? "" : r.error().message());
    if (c.ok) {
      EXPECT_EQ(r->second.len(), 2u);
    } else {
      EXPECT_EQ(r.error().kind(), c.kind);
    }
  }
}

TEST(Footer, CompatibleFormatsAreFourToSeven) {
  // 3 and 8 lie just outside the range. Extraction still succeeds for them, because the format is
  // judged separately by is_compatible.
  for (auto [format, compatible] : {std::pair{3u, false}, {4u, true}, {7u, true}, {8u, false}}) {
    auto r = extract_footer(FileSlice::from_bytes(OwnedBytes::from_vector(file_with_footer({}, footer_json(format)))));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second.len(), 0u);  // an empty body is exactly the footer
    EXPECT_EQ(is_compatible(r->first), compatible) << format;
  }
}

TEST(Footer, WriteErrorsOfTheSinkPassUp) {
  Bytes file;
  FooterWriter w(std::make_unique<MemoryFile>(file, 10));
  EXPECT_TRUE(w.write_all(Bytes(10, 1)));
  auto r = w.write_all(Bytes(1, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "disk full");
  // The failed write left the inner writer in place, so finish does try to append the footer.
  auto f = w.finish();  // no room for the footer either
  ASSERT_FALSE(f);
  EXPECT_EQ(file.size(), 10u);
}

}  // namespace
}  // namespace sorvane
