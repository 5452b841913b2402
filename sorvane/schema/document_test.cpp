/*
 * Checks the bytes that DefaultDocument writes and the values it gives back. Adding a value yields
 * a ValueAddr, a type plus a number that is an offset into the node buffer or, for a bool, the
 * value itself; add_field_value then ties such an address to a field in the entry list. The tests
 * follow this path both ways: exact bytes for small inputs, then reads through read_value,
 * OwnedValue and ArrayIter. Each test builds its own documents, so no state passes between them.
 */
#include "sorvane/schema/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane/schema/owned_value.h"
#include "sorvane/schema/schema.h"

namespace sorvane {
namespace {

// Takes ints so that characters, hex numbers and run-time values can share one list; the cast
// keeps the low eight bits of each.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

std::vector<std::uint8_t> buffer_of(const DefaultDocument& doc) {
  return {doc.node_buffer().begin(), doc.node_buffer().end()};
}

TEST(DefaultDocument, NodeBufferLayoutTable) {
  {
    DefaultDocument doc;
    EXPECT_TRUE(doc.entries().empty());
    doc.add_text(0, "");
    // Even an empty text takes one byte: its length 0 as a VInt, where the high bit marks the last
    // byte.
    EXPECT_EQ(buffer_of(doc), bytes({0x80}));
    EXPECT_EQ(doc.entries()[0].addr(), (ValueAddr{NodeType::Str, 0}));
  }
  {
    DefaultDocument doc;
    doc.add_field_value(3, doc.add_bool(true));
    doc.add_field_value(3, doc.add_bool(false));
    // A bool lives in its address (1 or 0), and the field id lives in the entry, so nothing
    // reaches the buffer.
    EXPECT_TRUE(buffer_of(doc).empty());
    EXPECT_EQ(doc.entries()[0].field(), 3u);
    EXPECT_EQ(doc.entries()[0].addr(), (ValueAddr{NodeType::Bool, 1}));
    EXPECT_EQ(doc.entries()[1].addr(), (ValueAddr{NodeType::Bool, 0}));
  }
  {
    DefaultDocument doc;
    doc.add_text(0, "x");
    // The text before it fills bytes 0 and 1, so the array's length byte lands at offset 2.
    EXPECT_EQ(doc.add_json(nlohmann::json::array()), (ValueAddr{NodeType::Array, 2}));
    EXPECT_EQ(buffer_of(doc), bytes({0x81, 'x', 0x80}));
  }
  {
    DefaultDocument doc;
    // Children are written before their parent: the key takes 2 bytes and the number 8, so the
    // object starts at 10. Its list is 4 bytes long (0x84) and holds two addresses, type 1 (Str)
    // at offset 0 and type 3 (I64) at offset 2.
    EXPECT_EQ(doc.add_json(nlohmann::json{{"a", 1}}), (ValueAddr{NodeType::Object, 10}));
    EXPECT_EQ(buffer_of(doc), bytes({0x81, 'a',                        // key text at 0
                                     1, 0, 0, 0, 0, 0, 0, 0,           // signed 1 at 2
                                     0x84, 0x01, 0x80, 0x03, 0x82}));  // pair list
  }
  {
    DefaultDocument doc;
    // 128 is the smallest length that needs two VInt bytes: the low seven bits give 0x00 without
    // the stop bit, then 1 with it gives 0x81. With the text that makes 130 bytes.
    doc.add_text(1, std::string(128, 'q'));
    const auto buffer = buffer_of(doc);
    ASSERT_EQ(buffer.size(), 130u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x81);
  }
  {
    DefaultDocument doc;
    doc.add_field_value(0, doc.add_ip_addr(ipv4_mapped(1, 2, 3, 4)));
    EXPECT_EQ(buffer_of(doc), bytes({4, 3, 2, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  {
    DefaultDocument doc;
    doc.add_field_value(0, doc.add_pre_tokenized(PreTokenizedString{"ab", {}}));
    const auto buffer = buffer_of(doc);
    ASSERT_EQ(buffer.size(), 26u);
    // 0x99 is the stop bit plus 25, the number of bytes after the length.
    EXPECT_EQ(buffer[0], 0x99);
  }
}

TEST(DefaultDocument, ReadsBackEveryKind) {
  DefaultDocument doc;
  const PreTokenizedString pre{"ab", {Token{0, 2, 0, "ab", 1}}};
  // The order matters: position i must match both the NodeType number and the index of the
  // alternative in ReferenceValue, because the loop below compares all three. The explicit lengths
  // keep zero bytes inside the strings, which would otherwise end there.
  const std::vector<ValueAddr> addrs = {
      doc.add_null(),
      doc.add_str("héllo"),
      doc.add_u64(18446744073709551615ULL),
      doc.add_i64(-5),
      doc.add_f64(-2.5),
      doc.add_date(DateTime{-1'000'000'001}),
      doc.add_facet(std::string("a\0b", 3)),
      doc.add_bytes(std::string("\0\xFF", 2)),
      doc.add_ip_addr(ipv4_mapped(10, 0, 0, 1)),
      doc.add_bool(true),
      doc.add_pre_tokenized(pre),
  };
  const std::vector<ReferenceValue> expected = {
      std::monostate{},
      std::string_view("héllo"),
      std::uint64_t{18446744073709551615ULL},
      std::int64_t{-5},
      -2.5,
      DateTime{-1'000'000'001},
      FacetRef{std::string_view("a\0b", 3)},
      BytesRef{std::string_view("\0\xFF", 2)},
      ipv4_mapped(10, 0, 0, 1),
      true,
      pre,
  };
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(addrs[i].type), i);
    const ReferenceValue got = doc.read_value(addrs[i]);
    // Must be an ASSERT: with the wrong alternative, std::get in the switch would throw.
    ASSERT_EQ(got.index(), i);
    switch (i) {
      case 1: EXPECT_EQ(std::get<std::string_view>(got), std::get<std::string_view>(expected[i])); break;
      case 2: EXPECT_EQ(std::get<std::uint64_t>(got), std::get<std::uint64_t>(expected[i])); break;
      case 3: EXPECT_EQ(std::get<std::int64_t>(got), std::get<std::int64_t>(expected[i])); break;
      case 4: EXPECT_EQ(std::get<double>(got), std::get<double>(expected[i])); break;
      case 5: EXPECT_EQ(std::get<DateTime>(got), std::get<DateTime>(expected[i])); break;
      case 6: EXPECT_EQ(std::get<FacetRef>(got), std::get<FacetRef>(expected[i])); break;
      case 7: EXPECT_EQ(std::get<BytesRef>(got), std::get<BytesRef>(expected[i])); break;
      case 8: EXPECT_EQ(std::get<Ipv6Addr>(got), std::get<Ipv6Addr>(expected[i])); break;
      case 9: EXPECT_EQ(std::get<bool>(got), true); break;
      case 10: EXPECT_EQ(std::get<PreTokenizedString>(got), pre); break;
      // Null carries no payload, so the index check above already covers it.
      default: break;
    }
  }
}

TEST(DefaultDocument, NestedJsonReadsAndCopiesBack) {
  const nlohmann::json json = nlohmann::json::parse(R"({"b":[1,"x",{"c":null}],"a":true,"d":[]})");
  DefaultDocument doc;
  doc.add_json_value(7, json);
  ASSERT_EQ(doc.entries().size(), 1u);
  const OwnedValue read = OwnedValue::from_view(doc.read_value(doc.entries()[0].addr()));
  EXPECT_EQ(read, OwnedValue::from_json(json));
  EXPECT_EQ(read.to_json(), json);

  // Copy into another document, and an OwnedValue into a document.
  DefaultDocument copy;
  copy.add_field_value(2, copy.add_value_view(doc.read_value(doc.entries()[0].addr())));
  EXPECT_EQ(OwnedValue::from_view(copy.read_value(copy.entries()[0].addr())), read);
  DefaultDocument from_owned;
  from_owned.add_field_value(2, from_owned.add_value_view(read.as_view()));
  // The buffers can match byte for byte because both sources yield the same members in the same
  // order.
  EXPECT_EQ(buffer_of(from_owned), buffer_of(copy));
}

TEST(DefaultDocument, BadListDataEndsTheWalk) {
  DefaultDocument doc;
  const ValueAddr one = doc.add_i64(1);
  // Raw list bodies without their length prefix. Each opens with a valid I64 address, whose offset
  // fits one VInt byte because it is the first value in the buffer, and then breaks in a different
  // way.
  const std::vector<std::vector<std::uint8_t>> lists = {
      bytes({0x03, static_cast<int>(0x80 | one.offset), 13, 0x80}),    // type byte above 12
      bytes({0x03, static_cast<int>(0x80 | one.offset), 0x03, 0x05}),  // VInt cut short
      bytes({0x03, static_cast<int>(0x80 | one.offset), 0x03}),        // ends inside an address
  };
  for (const auto& list : lists) {
    ArrayIter it(doc, list);
    auto first = it.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<std::int64_t>(*first), 1);
    EXPECT_FALSE(it.next().has_value());
    // Asked again, the iterator must stay at its end and not resume in the middle of the damaged
    // bytes.
    EXPECT_FALSE(it.next().has_value());
  }
}

// Fields get their ids in the order they are added, so title is 0 and usage is 1. The lookup
// settles on the first value of the field: a number there gives nullopt even though a text
// follows.
TEST(DefaultDocument, FirstValueOfAField) {
  SchemaBuilder builder;
  (void)builder.add_field({"title", FieldType::text(TextOptions{})});
  (void)builder.add_field({"usage", FieldType::i64(NumericOptions{})});
  const Schema schema = std::move(builder).build();
  DefaultDocument doc;
  EXPECT_EQ(document_first_value(schema, doc, "title"), std::nullopt);
  doc.add_i64(1, 5);
  doc.add_text(1, "later text");
  doc.add_text(0, "first");
  doc.add_text(0, "second");
  EXPECT_EQ(document_first_value(schema, doc, "title"), "first");
  EXPECT_EQ(document_first_value(schema, doc, "usage"), std::nullopt);  // first value is a number
  EXPECT_EQ(document_first_value(schema, doc, "missing"), std::nullopt);
}

// 65535 is the highest id accepted. EXPECT_DEATH runs its statement in a child process, so the
// abort does not end the test run.
TEST(DefaultDocumentDeathTest, FieldIdAboveU16Stops) {
  DefaultDocument doc;
  doc.add_text(65535, "ok");
  EXPECT_DEATH(doc.add_text(65536, "x"), "support only up to u16::MAX field ids");
}

}  // namespace
}  // namespace sorvane
