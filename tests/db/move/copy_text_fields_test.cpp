// COPY's text form read back into fields: NULLs, empty fields and every
// escape the server writes.
#include <gtest/gtest.h>

#include <optional>

#include "db/move/pg_copy.h"

namespace kr::db::move {
namespace {

std::vector<std::optional<std::string>> read(std::string_view line) {
  std::vector<std::string> bufs;
  std::vector<CopyField> fields;
  copy_text_fields(line, bufs, fields);
  std::vector<std::optional<std::string>> out;
  for (const CopyField& f : fields) out.push_back(f ? std::optional<std::string>(*f) : std::nullopt);
  return out;
}

TEST(CopyTextFields, SplitsAndUnescapes) {
  using V = std::vector<std::optional<std::string>>;
  const struct {
    std::string_view line;
    V fields;
  } cases[] = {
      {"a\tb\n", {"a", "b"}},
      {"\\N\t\t\\N\n", {std::nullopt, "", std::nullopt}},
      {"x\\ty\\nz\\\\w\\r\n", {"x\ty\nz\\w\r"}},
      {"\\\\N\n", {"\\N"}},
      {"\\b\\f\\v\\101\\x42\\q\n", {"\b\f\vABq"}},
      {"\\\\x0aff\n", {"\\x0aff"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.line), c.fields) << c.line;
}

// Escaped fields keep their own text after a longer row grew the buffers.
TEST(CopyTextFields, FieldsSurviveGrowingBuffers) {
  std::vector<std::string> bufs;
  std::vector<CopyField> fields;
  copy_text_fields("\\ta\n", bufs, fields);
  copy_text_fields("\\t1\t\\t2\t\\t3\t\\t4\t\\t5\t\\t6\t\\t7\t\\t8\t\\t9\n", bufs, fields);
  ASSERT_EQ(fields.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(*fields[i], "\t" + std::to_string(i + 1));
}

}  // namespace
}  // namespace kr::db::move
