// The two name forms the catalogue matches on.
#include <gtest/gtest.h>

#include "db/catalog/name_text.h"

namespace kr::db::catalog {
namespace {

// Runs each input through both functions: one trims and collapses white space but keeps the case,
// the other also lowers it to give the matching key.
struct NameCase {
  const char* input;
  const char* collapsed;
  const char* key;
};

TEST(NameText, CollapsesUnicodeWhiteSpaceAndLowersByUnicodeRules) {
  const NameCase cases[] = {
      {"  Café   Noir\t", "Café Noir", "café noir"},
      {"", "", ""},
      {" \t\n ", "", ""},
      {"ÉPICERIE\u00a0FINE", "ÉPICERIE FINE", "épicerie fine"},  // no-break space is white space
      {"\u3000ΑΒΓ\u2003Жук", "ΑΒΓ Жук", "αβγ жук"},
      {"Boissons", "Boissons", "boissons"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collapse_spaces(c.input), c.collapsed) << c.input;
    EXPECT_EQ(normalize_name(c.input), c.key) << c.input;
  }
}

// 0xff never occurs in UTF-8; it must pass through unchanged while the two spaces after it still
// become one.
TEST(NameText, KeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(collapse_spaces("a\xff  b"), "a\xff b");
}

}  // namespace
}  // namespace kr::db::catalog
