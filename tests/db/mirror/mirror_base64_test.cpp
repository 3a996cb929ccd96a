// The base64 reader of snapshot chunks and blob values.
#include <gtest/gtest.h>

#include <string>

#include "db/mirror/mirror_base64.h"

namespace kr::db {
namespace {

TEST(MirrorBase64, DecodesTheStandardAlphabetLeniently) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  std::string long_text;  // 57 bytes per line of 76 characters
  std::string long_bytes(114, 'x');
  for (int i = 0; i < 38; ++i) long_text += "eHh4";
  long_text.insert(76, "\r\n");
  const std::vector<Case> cases = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {" Q Q\t=\n=\f", std::string("A")},
      {long_text, long_bytes},
      {"AAEC", std::string("\0\1\2", 3)},
      {"QQ==QUJD", std::string("AABC")},  // a padded group may stand anywhere
      {"QQ==x", std::nullopt},           // five characters
      {"QUJ", std::nullopt},
      {"QU-D", std::nullopt},            // the URL alphabet is not ours
      {"A", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = base64_decode_standard(c.text);
    ASSERT_EQ(got.has_value(), c.bytes.has_value());
    if (got) EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
  }
}

}  // namespace
}  // namespace kr::db
