/*
 * Pins the exact text of the quoted and plain string forms and of the two IoError forms, for one
 * error built from a system error number and one from a message.
 */
#include "sorvane-common/debug_text.h"

#include <gtest/gtest.h>

#include "sorvane-common/io_error.h"

namespace sorvane {
namespace {

TEST(DebugText, QuotedAndPlainForms) {
  struct Case {
    std::string in, quoted, plain;
  } cases[] = {
      {"meta.json", "\"meta.json\"", "meta.json"},       {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"l1\nl2\t", "\"l1\\nl2\\t\"", "l1\nl2\t"},        {std::string("\x01", 1), "\"\\u{1}\"", "\x01"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "caf\xC3\xA9"}, {"bad\xFF", "\"bad\\xff\"", "bad\xEF\xBF\xBD"},
  };
  // The byte FF starts no UTF-8 sequence, so quoting gives \xff while the plain form gives the
  // three bytes of U+FFFD.
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quoted(c.in), c.quoted);
    EXPECT_EQ(lossy_utf8(c.in), c.plain);
  }
}

TEST(IoError, DisplayAndDebugForms) {
  // Error 2 is ENOENT on Linux, and the expected message is that system's own text.
  const IoError os = IoError::from_errno(2);
  EXPECT_EQ(os.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(os.display(), "No such file or directory (os error 2)");
  EXPECT_EQ(os.debug(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  const IoError custom = IoError::invalid_data("bad");
  EXPECT_EQ(custom.display(), "bad");
  EXPECT_EQ(custom.debug(), "Custom { kind: InvalidData, error: \"bad\" }");
}

}  // namespace
}  // namespace sorvane
