/*
 * Pins the byte form of terms, their ordering, the typed reads and the debug text. Two tests are
 * tables that compare terms built by the factories with literal hex or debug strings, so a change
 * in the encoding or the text shows up as a failing row. Ordering is checked on neighbours in
 * ascending lists, which covers the whole list because the comparison is transitive. Malformed
 * terms come from from_field_type_and_value and wrap, which take value bytes or whole terms as
 * given.
 */
#include "sorvane/schema/term.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Writes two digits per byte with a space between bytes, and an empty string for no bytes. The
// cast to uint8_t matters where char is signed: 0xFF would otherwise be -1, stay -1 after the
// shift and index before the digit table.
std::string hex(std::string_view bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[static_cast<std::uint8_t>(c) >> 4]);
    out.push_back(kDigits[static_cast<std::uint8_t>(c) & 15]);
  }
  return out;
}

TEST(Term, ValueEncodingsTable) {
  struct Case {
    Term term;
    std::string value_hex;
  };
  // i64 -1 is all ones, so inverting bit 63 gives 7F FF.., just below 0 at 80 00... The double 1.0
  // is 3F F0.. and becomes BF F0.. by its top bit alone, while -1.0 is BF F0.. and has all bits
  // inverted to 40 0F FF... 258 is 0x0102, which shows that the low byte comes last.
  const std::vector<Case> cases = {
      {Term::from_field_i64(0, -1), "7F FF FF FF FF FF FF FF"},
      {Term::from_field_i64(0, 0), "80 00 00 00 00 00 00 00"},
      {Term::from_field_i64(0, std::numeric_limits<std::int64_t>::min()), "00 00 00 00 00 00 00 00"},
      {Term::from_field_f64(0, 0.0), "80 00 00 00 00 00 00 00"},
      {Term::from_field_f64(0, -0.0), "7F FF FF FF FF FF FF FF"},
      {Term::from_field_f64(0, 1.0), "BF F0 00 00 00 00 00 00"},
      {Term::from_field_f64(0, -1.0), "40 0F FF FF FF FF FF FF"},
      {Term::from_field_u64(0, 258), "00 00 00 00 00 00 01 02"},
      {Term::from_field_bool(0, true), "00 00 00 00 00 00 00 01"},
      {Term::from_field_date(0, DateTime{-1}), "7F FF FF FF FF FF FF FF"},
      {Term::from_field_ip_addr(0, ipv4_mapped(1, 2, 3, 4)), "00 00 00 00 00 00 00 00 00 00 FF FF 01 02 03 04"},
      {Term::from_field_text(0, ""), ""},
      {Term::from_field_text(0, "ab"), "61 62"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(c.term.value_bytes()), c.value_hex) << c.term.debug();
    // Nothing but the 5-byte header is added to the value, so the empty text makes a term of
    // exactly 5 bytes.
    EXPECT_EQ(c.term.size(), 5 + c.term.value_bytes().size());
  }
}

TEST(Term, HeaderIsBigEndianFieldThenTypeCode) {
  const Term t = Term::from_field_text(1, "x");
  // Field 1 fills four bytes, then 's' is 73 and 'x' is 78. This literal fixes the byte order,
  // which a round trip through field() alone could not do.
  EXPECT_EQ(hex(t.as_bytes()), "00 00 00 01 73 78");
  EXPECT_EQ(t.field(), 1u);
  EXPECT_EQ(t.typ(), TermType::Str);
  // Four different bytes in the id show up a reader that drops or misplaces one of them.
  EXPECT_EQ(Term::from_field_u64(0x01020304, 0).field(), 0x01020304u);
  // Every term of field 1 sorts before every term of field 2.
  EXPECT_LT(Term::from_field_text(1, "zzz"), Term::from_field_text(2, ""));
}

TEST(Term, ByteOrderIsNumericOrder) {
  const std::vector<double> floats = {
      -std::numeric_limits<double>::infinity(), -1e300, -1.0, -0.5, -0.0, 0.0, 1e-300, 0.5, 1.0, 1e300,
      std::numeric_limits<double>::infinity()};
  for (std::size_t i = 1; i < floats.size(); ++i) {
    // The comparison is strict, so -0.0 and 0.0 must be different terms although they are equal as
    // doubles: 7F FF.. sorts just before 80 00...
    EXPECT_LT(Term::from_field_f64(0, floats[i - 1]), Term::from_field_f64(0, floats[i])) << floats[i];
  }
  // The pair 1 and 256 depends on big-endian storage: with the low byte first, 1 would begin with
  // 01 and 256 with 00, and they would sort the wrong way round.
  const std::vector<std::int64_t> ints = {std::numeric_limits<std::int64_t>::min(), -300, -1, 0, 1, 256,
                                          std::numeric_limits<std::int64_t>::max()};
  for (std::size_t i = 1; i < ints.size(); ++i) {
    EXPECT_LT(Term::from_field_i64(0, ints[i - 1]), Term::from_field_i64(0, ints[i])) << ints[i];
    EXPECT_LT(Term::from_field_date(0, DateTime{ints[i - 1]}), Term::from_field_date(0, DateTime{ints[i]}));
  }
}

TEST(Term, TypedReadersRoundTripAndRefuseOtherTypesAndSizes) {
  EXPECT_EQ(Term::from_field_i64(3, -42).as_i64(), -42);
  EXPECT_EQ(Term::from_field_f64(3, -2.5).as_f64(), -2.5);
  // Comparing with == could not tell -0.0 from 0.0, so the sign bit itself is read.
  EXPECT_TRUE(std::signbit(*Term::from_field_f64(3, -0.0).as_f64()));
  EXPECT_EQ(Term::from_field_u64(3, 7).as_u64(), 7u);
  EXPECT_EQ(Term::from_field_bool(3, true).as_bool(), true);
  EXPECT_EQ(Term::from_field_date(3, DateTime{-5}).as_date(), DateTime{-5});
  EXPECT_EQ(Term::from_field_ip_addr(3, ipv4_mapped(9, 8, 7, 6)).as_ip_addr(), ipv4_mapped(9, 8, 7, 6));
  EXPECT_EQ(Term::from_field_text(3, "héllo").as_str(), "héllo");
  // The eight bytes hold the number 256, whose last byte is 0. The reader must therefore take any
  // nonzero u64 as true instead of looking at the last byte or for exactly 1. The length is passed
  // because the literal contains zero bytes.
  EXPECT_EQ(Term::from_field_type_and_value(3, TermType::Bool, std::string("\0\0\0\0\0\0\1\0", 8)).as_bool(), true);

  EXPECT_FALSE(Term::from_field_i64(3, 1).as_u64().has_value());  // other type
  // The type matches here, but three bytes are not the eight of a u64, so the size check alone has
  // to refuse the read.
  EXPECT_FALSE(Term::from_field_type_and_value(3, TermType::U64, "abc").as_u64().has_value());
  EXPECT_FALSE(Term::from_field_type_and_value(3, TermType::IpAddr, "abc").as_ip_addr().has_value());
  EXPECT_FALSE(Term::from_field_type_and_value(3, TermType::Str, "\xFF").as_str().has_value());

  // The path literal is split because "\x01b" would be read as the single hex escape 0x1B. The
  // leaf's field id is dropped: only its type code and value follow the 00.
  const Term json = Term::from_field_json_path(2,
                                               "a\x01"
                                               "b",
                                               Term::from_field_text(0, "x"));
  EXPECT_EQ(hex(json.value_bytes()), "61 01 62 00 73 78");
  EXPECT_EQ(json.json_path(),
            "a\x01"
            "b");
  EXPECT_EQ(json.json_value_bytes(), "sx");
}

TEST(Term, DebugTextTable) {
  struct Case {
    Term term;
    std::string expected;
  };
  // The float rows mark where the notation switches: 0.0001 and 1e15 are written out, 0.00001 and
  // 1e16 use an exponent, and whole numbers written out keep ".0". In the facet row the 0x00
  // separator becomes a slash and the slash inside a segment is escaped. A value that cannot be
  // read leaves the text after the type name empty.
  const std::vector<Case> cases = {
      {Term::from_field_text(1, "a\"b\\c\n"), R"(Term(field=1, type=Str, "a\"b\\c\n"))"},
      {Term::from_field_u64(2, 18446744073709551615ULL), "Term(field=2, type=U64, 18446744073709551615)"},
      {Term::from_field_i64(2, -7), "Term(field=2, type=I64, -7)"},
      {Term::from_field_f64(0, 1.0), "Term(field=0, type=F64, 1.0)"},
      {Term::from_field_f64(0, -0.0), "Term(field=0, type=F64, -0.0)"},
      {Term::from_field_f64(0, 0.1), "Term(field=0, type=F64, 0.1)"},
      {Term::from_field_f64(0, 0.0001), "Term(field=0, type=F64, 0.0001)"},
      {Term::from_field_f64(0, 0.00001), "Term(field=0, type=F64, 1e-5)"},
      {Term::from_field_f64(0, 1.5e-7), "Term(field=0, type=F64, 1.5e-7)"},
      {Term::from_field_f64(0, 1e15), "Term(field=0, type=F64, 1000000000000000.0)"},
      {Term::from_field_f64(0, 1e16), "Term(field=0, type=F64, 1e16)"},
      {Term::from_field_f64(0, -1.25e300), "Term(field=0, type=F64, -1.25e300)"},
      {Term::from_field_f64(0, 123.456), "Term(field=0, type=F64, 123.456)"},
      {Term::from_field_f64(0, std::nan("")), "Term(field=0, type=F64, NaN)"},
      {Term::from_field_bool(0, false), "Term(field=0, type=Bool, false)"},
      {Term::from_field_date(0, DateTime{1'704'164'645'000'000'000}), "Term(field=0, type=Date, 2024-01-02T03:04:05Z)"},
      {Term::from_field_date(0, DateTime{1'704'164'645'120'000'000}),
       "Term(field=0, type=Date, 2024-01-02T03:04:05.12Z)"},
      {Term::from_field_ip_addr(0, ipv4_mapped(1, 2, 3, 4)), "Term(field=0, type=IpAddr, ::ffff:1.2.3.4)"},
      {Term::from_field_facet(0, std::string("a\0b/c", 5)), R"(Term(field=0, type=Facet, Facet(/a/b\/c)))"},
      {Term::from_field_bytes(0, "\x01\x02\xFF"), "Term(field=0, type=Bytes, [1, 2, 255])"},
      {Term::from_field_json_path(4,
                                  "a\x01"
                                  "b",
                                  Term::from_field_text(0, "x")),
       R"(Term(field=4, type=Json, path=a.b, type=Str, "x"))"},
      {Term::from_field_json_path(4, "n", Term::from_field_i64(0, 5)), "Term(field=4, type=Json, path=n, type=I64, 5)"},
      // A value part of the wrong size and a JSON term without its path end.
      {Term::from_field_type_and_value(9, TermType::U64, "abc"), "Term(field=9, type=U64, )"},
      {Term::from_field_type_and_value(9, TermType::Json, "abc"), "Term(field=9, type=Json, )"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.term.debug(), c.expected);
}

TEST(TermDeathTest, InvalidTypeCodeStops) {
  // Field 1 followed by 'x', which is none of the type codes. Without the length 5 the string
  // would end at the first zero byte and lack the header that wrap requires.
  const Term bad = Term::wrap(std::string("\0\0\0\1x", 5));
  // Each death check runs its statement in a child process, so the second one still runs after the
  // first has stopped.
  EXPECT_DEATH((void)bad.typ(), "The term has an invalid type code");
  EXPECT_DEATH((void)bad.debug(), "The term has an invalid type code");
}

}  // namespace
}  // namespace sorvane
