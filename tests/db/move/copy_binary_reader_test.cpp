// COPY's binary form read back message by message: the header, rows whose
// fields are NULL, empty or hold the text framing's own characters, the
// trailer, and the streams a reader must refuse rather than misread.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/move/pg_copy.h"

namespace kr::db::move {
namespace {

using Row = std::vector<std::optional<std::string>>;

std::string i16(int v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }
std::string i32(std::int64_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
  return out;
}
std::string header(std::string extension = {}) {
  return std::string("PGCOPY\n\377\r\n\0", 11) + i32(0) + i32(static_cast<std::int64_t>(extension.size())) + extension;
}
std::string row(const Row& fields) {
  std::string out = i16(static_cast<int>(fields.size()));
  for (const auto& f : fields) out += f ? i32(static_cast<std::int64_t>(f->size())) + *f : i32(-1);
  return out;
}
const std::string kTrailer = i16(-1);

std::vector<Row> read(const std::vector<std::string>& messages, bool* ended = nullptr) {
  CopyBinaryReader reader;
  std::vector<Row> out;
  for (const auto& m : messages)
    reader.feed(m, [&](const std::vector<CopyField>& fields) {
      Row r;
      for (const CopyField& f : fields) r.push_back(f ? std::optional<std::string>(*f) : std::nullopt);
      out.push_back(std::move(r));
    });
  if (ended) *ended = reader.ended();
  return out;
}

TEST(CopyBinaryReader, ReadsRowsAcrossMessages) {
  const Row first = {std::string("a\tb\n\\N"), std::nullopt, std::string(), std::string("\0\1", 2)};
  const Row second = {std::string("\0\0\0\0\0\0\0\x2a", 8)};
  bool ended = false;
  // The server sends the header with the first row and the trailer alone;
  // a header's extension is skipped whatever it holds.
  EXPECT_EQ(read({header("ext!") + row(first), row(second), kTrailer}, &ended), (std::vector<Row>{first, second}));
  EXPECT_TRUE(ended);
  EXPECT_EQ(read({header() + kTrailer}, &ended), std::vector<Row>{});
  EXPECT_TRUE(ended);
  read({header() + row(first)}, &ended);
  EXPECT_FALSE(ended);
}

TEST(CopyBinaryReader, RefusesWhatItCannotRead) {
  const std::string good = row({std::string("abc")});
  const struct {
    const char* what;
    std::vector<std::string> messages;
  } cases[] = {
      {"another signature", {"PGCOPY\n\377\r\n\1" + i32(0) + i32(0) + good}},
      {"rows carrying their OIDs", {std::string("PGCOPY\n\377\r\n\0", 11) + i32(1 << 16) + i32(0) + good}},
      {"a header cut short", {std::string("PGCOPY\n\377\r\n\0", 11) + i32(0)}},
      {"a field longer than its message", {header() + i16(1) + i32(10) + "abc"}},
      {"a length cut short", {header() + i16(2) + i32(1) + "a" + std::string("\0\0", 2)}},
      {"a negative length other than NULL's", {header() + i16(1) + i32(-2)}},
      {"a row after the trailer", {header() + kTrailer, good}},
  };
  for (const auto& c : cases) EXPECT_THROW(read(c.messages), Error) << c.what;
}

}  // namespace
}  // namespace kr::db::move
