// White space and UTF-8 validation.
#include <gtest/gtest.h>

#include "db/config/text.h"

namespace kr::db {
namespace {

TEST(CollapseSpaces, JoinsWordsWithOneBlank) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  Fruits\tsecs  ", "Fruits secs"},
      {"", ""},
      {" \t\n\xC2\xA0\xE3\x80\x80", ""},
      {"a\r\n\r\nb \xE2\x80\xAF c", "a b c"},
      {"déjà   vu", "déjà vu"},
      {"one", "one"},
      {"x\xFFy  z", "x\xFFy z"},  // a stray byte is kept as a letter
      {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},  // zero-width space is not white space
  };
  for (const Case& c : cases) EXPECT_EQ(collapse_spaces(c.in), c.out) << c.in;
}

TEST(TrimWhiteSpace, TrimsUnicodeBlanksAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space("\xE2\x80\x83 a \xC2\xA0 b\x0B\xC2\x85"), "a \xC2\xA0 b");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space("\xC2"), "\xC2");  // an incomplete sequence is not a blank
}

TEST(Utf8Error, NamesTheFirstBadSequence) {
  struct Case {
    std::string in;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"plain ascii", std::nullopt},
      {"é€😀", std::nullopt},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"a\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},     // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_error(c.in), c.error) << c.in;
}

}  // namespace
}  // namespace kr::db
