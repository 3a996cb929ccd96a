// The journal of removed cart lines: its argument reader, its written form
// and its storage on both dialects.
#include <gtest/gtest.h>

#include "db/registers/removed_lines.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;
using registers::RemovedLine;

// Parsing runs inside the checked call too, so a typo in a case's JSON would show up as a parser
// message instead of the reader's; each input has to be valid JSON.
std::string read_error(const std::string& text) {
  return error_of([&] { registers::read_removed_line(json::parse(text)); });
}

// The reader takes two shapes, an object with named fields and an array read by position, and
// reports the first thing wrong with either as text.
TEST(RemovedLineReader, RefusesWhatTheFormDoesNotAllow) {
  // In the array shape the quantity is element 10 and the unit price element 11, both required, so
  // 9 or 10 elements are too short; the sixteenth is one more than the record holds.
  // 9223372036854775808 is one above the largest signed 64-bit integer, so it is valid JSON but no
  // valid cart number.
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {R"({"quantity":2})", "missing field `unitPrice`"},
      {R"({"unitPrice":2})", "missing field `quantity`"},
      {R"({"quantity":2,"unitPrice":1,"cartNumber":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"quantity":2,"unitPrice":1,"cartNumber":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"quantity":"2","unitPrice":1})", "invalid type: string \"2\", expected f64"},
      {R"({"quantity":2,"unitPrice":1,"reason":null})", "invalid type: null, expected a string"},
      {R"(["a","b","c",null,null,"u","U","p","P",1])", "invalid length 10, expected struct RemovedLine with 15 elements"},
      {R"(["a","b","c",null,null,"u","U","p","P"])", "invalid length 9, expected struct RemovedLine with 15 elements"},
      {R"(["a","b","c",null,null,"u","U","p","P",1,2,3,"r",4,"t",5])", "invalid length 16, expected fewer elements in array"},
      {R"("line")", "invalid type: string \"line\", expected struct RemovedLine"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

TEST(RemovedLineReader, FillsDefaultsForAbsentFields) {
  // An unknown key such as x is ignored, and a null sessionId reads the same as an absent one,
  // unlike a null reason, which is refused.
  const auto line = registers::read_removed_line(json::parse(R"({"quantity":2,"unitPrice":150,"sessionId":null,"x":1})"));
  EXPECT_EQ(line.reason, "");
  EXPECT_EQ(line.cart_number, 0);
  EXPECT_EQ(line.session_id, std::nullopt);
  // Eleven elements end right at the unit price, the last required one; everything after it takes
  // its default.
  const auto short_array = registers::read_removed_line(json::parse(R"(["a","b","c","s",null,"u","U","p","P",1,2])"));
  EXPECT_EQ(short_array.session_id, "s");
  EXPECT_EQ(short_array.unit_price, 2.0);
  EXPECT_EQ(short_array.line_total, 0.0);
}

TEST(RemovedLineReader, SystemFieldsAndTheLineTotal) {
  // The clock is pinned because both the id's prefix and the timestamp are made from it:
  // 1700000000123 ms is 2023-11-14T22:13:20.123Z.
  ScopedClock clock(SystemTime(std::chrono::milliseconds(1700000000123)));
  RemovedLine sent = registers::read_removed_line(
      json::parse(R"({"id":"mine","registerId":"other","timestamp":"then","quantity":2,"unitPrice":150})"));
  // The id, register and time sent in the JSON are replaced here, so a caller cannot choose them.
  // No total was sent, so it is worked out as 2 × 150 = 300.
  const auto stored = registers::complete_removed_line(sent, "register-main");
  EXPECT_TRUE(stored.id.starts_with("rml-1700000000123-")) << stored.id;
  EXPECT_EQ(stored.register_id, "register-main");
  EXPECT_EQ(stored.timestamp, "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(stored.line_total, 300.0);
  // A total that is not zero is kept as sent, even a negative one.
  sent.line_total = -300;
  EXPECT_EQ(registers::complete_removed_line(sent, "r").line_total, -300.0);
  // Negative zero compares equal to zero, so it counts as no total and is worked out again as 300.
  sent.line_total = -0.0;
  EXPECT_EQ(registers::complete_removed_line(sent, "r").line_total, 300.0);

  // The comparison is on the text, which also fixes the key order, the null for absent ids and the
  // decimal form of amounts (2.0) beside the integer cart number.
  EXPECT_EQ(registers::removed_line_json(stored).dump(),
            R"({"id":")" + stored.id +
                R"(","registerId":"register-main","businessDate":"","sessionId":null,"shiftId":null,"userId":"",)"
                R"("userName":"","productId":"","productName":"","quantity":2.0,"unitPrice":150.0,"lineTotal":300.0,)"
                R"("reason":"","cartNumber":0,"timestamp":"2023-11-14T22:13:20.123Z"})");
}

class RemovedLinesDbTest : public AuthTest {};

TEST_P(RemovedLinesDbTest, StoresAndListsTheNewestTwoThousand) {
  RemovedLine line = registers::read_removed_line(json::parse(
      R"({"businessDate":"2025-01-02","sessionId":"ws-1","userId":"u","userName":"Ana","productId":"p",)"
      R"("productName":"Pain","quantity":2,"unitPrice":1.25,"reason":"void","cartNumber":3})"));
  line = registers::complete_removed_line(line, "register-main");
  registers::removed_line_insert(db(), line);
  auto listed = registers::removed_lines_select(db());
  ASSERT_EQ(listed.size(), 1u);
  // Comparing the JSON forms checks each written field after the round trip through the database,
  // not just a few of them.
  EXPECT_EQ(registers::removed_line_json(listed[0]), registers::removed_line_json(line));
  // The same id twice fails in the database.
  EXPECT_NE(error_of([&] { registers::removed_line_insert(db(), line); }), "<no error>");

  // One transaction for 2500 rows. The stamp has a fixed width, so text order is time order: row
  // 2499 gets 00:00:02.499.
  db().transact([](db::Connection& c) {
    for (int i = 0; i < 2500; ++i) {
      char ts[40];
      std::snprintf(ts, sizeof ts, "2030-01-01T00:00:%02d.%03dZ", i / 1000, i % 1000);
      c.execute(c.render("INSERT INTO removed_lines (id, timestamp) VALUES ({p1}, {p2})"),
                {"bulk-" + std::to_string(i), std::string(ts)});
    }
  });
  listed = registers::removed_lines_select(db());
  ASSERT_EQ(listed.size(), 2000u);
  EXPECT_EQ(listed.front().id, "bulk-2499");
  // 2000 rows counted down from 2499 end at 500; the older bulk rows and the line stored first
  // fall outside the limit.
  EXPECT_EQ(listed.back().id, "bulk-500");
}

TEST_P(RemovedLinesDbTest, CartNumberBeyondThirtyTwoBitsOnPostgresGetsTheServersError) {
  RemovedLine line = registers::complete_removed_line(registers::read_removed_line(json::parse(R"({"quantity":1,"unitPrice":1})")), "r");
  // 4294967296 is 2 to the power 32. The field in memory holds it, so any refusal has to come from
  // the database column: SQLite stores it whole, PostgreSQL rejects it.
  line.cart_number = 4294967296;
  if (sqlite()) {
    registers::removed_line_insert(db(), line);
    EXPECT_EQ(registers::removed_lines_select(db()).at(0).cart_number, 4294967296);
  } else {
    EXPECT_NE(error_of([&] { registers::removed_line_insert(db(), line); }).find("out of range"), std::string::npos);
  }
}

KR_BOTH_DIALECTS(RemovedLinesDbTest);

}  // namespace
}  // namespace kr::test
