// The conversion of SQLite values for PostgreSQL columns, as one case table:
// each case gives the literal (or the problem), and each carried case is
// also sent through both spellings, COPY and the literal, into a real
// column of its type, which must read back the same.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"
#include "db/move/carry_value.h"
#include "db/move/shop_move.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db::move {
namespace {

using Class = SqliteValue::Class;

// Each helper fills only the member its class uses and leaves the others zero or empty, which is
// why describe() can print all of them without looking at the class.
SqliteValue integer(std::int64_t i) { return {Class::Integer, i, 0, {}}; }
SqliteValue real(double x) { return {Class::Real, 0, x, {}}; }
SqliteValue text(std::string_view t) { return {Class::Text, 0, 0, t}; }
SqliteValue blob(std::string_view b) { return {Class::Blob, 0, 0, b}; }
SqliteValue null() { return {}; }

// An empty problem is what marks a case as carried: both table tests branch on it. A refused case
// never reaches a real column, so its stored text is not looked at.
struct Case {
  const char* pg_type;  // the column's type, with NOT NULL / DEFAULT where the case needs them
  SqliteValue value;
  std::string literal;  // empty when a problem is expected
  std::string problem;
  std::string stored;   // the column's value as text after the carry ("" for NULL)
};

// The constraints are cut off at " NOT NULL", so "integer NOT NULL DEFAULT 7" gives the base
// "integer" with both flags set. Without that marker find() returns npos and the whole string is
// the base, so a case with a DEFAULT must write NOT NULL before it.
ColumnInfo column_for(const std::string& pg_type) {
  ColumnInfo c;
  c.name = "v";
  const std::string base = pg_type.substr(0, pg_type.find(" NOT NULL"));
  // PostgreSQL's catalog calls varchar "character varying" and gives its length apart, so this one
  // spelling is translated by hand. Another length would need its own mapping here.
  c.kind = column_kind_of(base == "varchar(20)" ? "character varying" : base);
  c.not_null = pg_type.find("NOT NULL") != std::string::npos;
  c.has_default = pg_type.find("DEFAULT") != std::string::npos;
  return c;
}

// The lengths are explicit because building from a bare char pointer stops at the first NUL: this
// one would shrink to "a", and kBlob00ff to nothing. In kBadUtf8 the last byte opens a multi-byte
// sequence that never continues, so the text is invalid UTF-8.
const std::string kNulText("a\0b", 3);
const std::string kBadUtf8("caf\xE9", 4);
const std::string kBlob00ff("\x00\xFF", 2);

std::vector<Case> cases() {
  const double inf = std::numeric_limits<double>::infinity();
  // Some expected messages split the literal right after \x9C because a hex escape swallows every
  // hex digit that follows. The "a" of "abc" or the "1" of "1.234,5" would join the escape, while
  // the "m" of "maybe" cannot.
  return {
      // Boolean
      {"boolean", integer(5), "TRUE", "", "true"},
      {"boolean", integer(0), "FALSE", "", "false"},
      {"boolean", real(-0.0), "FALSE", "", "false"},
      {"boolean", real(0.5), "TRUE", "", "true"},
      {"boolean", text("  Oui "), "TRUE", "", "true"},
      {"boolean", text("FAUX"), "FALSE", "", "false"},
      {"boolean", text("2,0"), "TRUE", "", "true"},
      {"boolean", text("0,0"), "FALSE", "", "false"},
      {"boolean", text("Maybe"), "", "holds \xE2\x80\x9Cmaybe\xE2\x80\x9D where yes or no is expected", ""},
      {"boolean", blob("x"), "", "holds a file where yes or no is expected", ""},
      // Integer
      {"bigint", integer(-42), "'-42'", "", "-42"},
      {"integer", real(12.0), "'12'", "", "12"},
      {"integer", real(12.5), "", "holds 12.5 where a whole number is expected", ""},
      {"integer", real(inf), "", "holds a number that is not finite", ""},
      {"integer", text("12,5"), "", "holds 12.5 where a whole number is expected", ""},
      {"integer", text("1.234,5"), "", "holds \xE2\x80\x9C" "1.234,5\xE2\x80\x9D where a number is expected", ""},
      {"integer", text("inf"), "", "holds \xE2\x80\x9Cinf\xE2\x80\x9D where a number is expected", ""},
      {"smallint", text(" +3e2 "), "'300'", "", "300"},
      {"integer", blob("x"), "", "holds a file where a number is expected", ""},
      {"integer", text("   "), "NULL", "", ""},
      {"integer NOT NULL DEFAULT 7", text("   "), "DEFAULT", "", "7"},
      {"integer NOT NULL", text("   "), "", "is blank, and the shared database needs a value", ""},
      {"integer NOT NULL", null(), "", "is empty, and the shared database needs a value", ""},
      {"integer NOT NULL DEFAULT 7", null(), "DEFAULT", "", "7"},
      // Real
      {"double precision", text(" 7 "), "'7'", "", "7"},
      {"double precision", text("12,5"), "'12.5'", "", "12.5"},
      {"double precision", real(0.1), "'0.1'", "", "0.1"},
      {"double precision", real(1e20), "'100000000000000000000'", "", "1e+20"},
      {"numeric", integer(3), "'3'", "", "3"},
      {"double precision", real(-inf), "", "holds a number that is not finite", ""},
      {"double precision", text("abc"), "", "holds \xE2\x80\x9C" "abc\xE2\x80\x9D where a number is expected", ""},
      // Text
      {"text", text("l'\xC3\xA9t\xC3\xA9"), "'l''\xC3\xA9t\xC3\xA9'", "", "l'\xC3\xA9t\xC3\xA9"},
      {"text", text("   "), "'   '", "", "   "},
      {"text", text(kNulText), "'ab'", "", "ab"},
      {"text", text(kBadUtf8), "'caf\xEF\xBF\xBD'", "", "caf\xEF\xBF\xBD"},
      {"text", text("tab\there\nback\\slash"), "'tab\there\nback\\slash'", "", "tab\there\nback\\slash"},
      {"varchar(20)", integer(7), "'7'", "", "7"},
      {"text", real(2.5), "'2.5'", "", "2.5"},
      {"text", real(std::nan("")), "", "holds a number that is not finite", ""},
      {"text", blob("plain"), "'plain'", "", "plain"},
      {"text", blob(kBlob00ff), "", "holds a file where text is expected", ""},
      {"text", null(), "NULL", "", ""},
      // Bytes
      {"bytea", blob(kBlob00ff), "decode('00ff', 'hex')", "", "\\x00ff"},
      {"bytea", integer(12), "decode('3132', 'hex')", "", "\\x3132"},
      {"bytea", text("A\\"), "decode('415c', 'hex')", "", "\\x415c"},
      // Json
      {"jsonb", text("{\"a\": [1, 2]}"), "'{\"a\": [1, 2]}'", "", "{\"a\": [1, 2]}"},
      {"jsonb", integer(3), "'3'", "", "3"},
      {"jsonb", text("{oops"), "", "holds \xE2\x80\x9C{oops\xE2\x80\x9D, which is not valid JSON", ""},
      {"jsonb", blob("x"), "", "holds something that is not JSON", ""},
      // Other types take the text and let the server read it.
      {"date", text("2024-02-29"), "'2024-02-29'", "", "2024-02-29"},
  };
}

// Names the failing case by its column type and raw value; integer(5) into a boolean reads
// "boolean <- /5/0.000000".
std::string describe(const Case& c) {
  return std::string(c.pg_type) + " <- " + std::string(c.value.bytes) + "/" + std::to_string(c.value.i) + "/" +
         std::to_string(c.value.x);
}

TEST(CarryValue, CaseTableGivesLiteralOrProblem) {
  for (const auto& c : cases()) {
    const auto got = shop_move_value_literal(column_for(c.pg_type), c.value);
    if (c.problem.empty()) {
      // The streamed message is evaluated only when the assertion fails, so std::get<Problem> does
      // not throw on the passing path. ASSERT is needed before the std::get below, which would
      // throw on the wrong alternative; it also ends the whole table at that case.
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << describe(c) << ": " << std::get<Problem>(got).text;
      EXPECT_EQ(std::get<std::string>(got), c.literal) << describe(c);
    } else {
      ASSERT_TRUE(std::holds_alternative<Problem>(got)) << describe(c);
      EXPECT_EQ(std::get<Problem>(got).text, c.problem) << describe(c);
    }
  }
}

// Each carried case lands in a real column through the table copy (COPY, or
// a literal for DEFAULT), and its literal reads back the same.
TEST(CarryValue, CaseTableLandsInRealColumns) {
  KR_REQUIRE_PG();
  test::PgDatabase pgdb;
  auto pg = PgConnection::connect(pgdb.url());
  test::TempDir dir;
  int n = 0;
  for (const auto& c : cases()) {
    if (!c.problem.empty()) continue;
    // Each carried case gets its own number, and with it its own SQLite file and table name, so no
    // case sees the rows of another.
    const std::string table = "case_" + std::to_string(++n);
    auto sqlite = SqliteConnection::open(dir / (table + ".sqlite"), false);
    // Column v is declared without a type, so SQLite applies no conversion and keeps the class
    // that was bound. An INTEGER column would turn the real 12.0 into the integer 12 before the
    // copy could see it.
    sqlite->batch("CREATE TABLE " + table + " (id INTEGER, v)");
    sqlite->execute("INSERT INTO " + table + " (id, v) VALUES (1, ?1)",
                    {c.value.cls == Class::Null      ? Value()
                     : c.value.cls == Class::Integer ? Value(c.value.i)
                     : c.value.cls == Class::Real    ? Value(c.value.x)
                     : c.value.cls == Class::Text    ? Value(std::string(c.value.bytes))
                                                     : Value(Blob{{c.value.bytes.begin(), c.value.bytes.end()}})});
    // The type goes in with its constraints, so the server itself supplies the 7 of "integer NOT
    // NULL DEFAULT 7" when the copy leaves the value to the default.
    pg->batch("CREATE TABLE " + table + " (id bigint, v " + c.pg_type + ")");
    // SET LOCAL lasts until the end of the transaction and has no effect outside one, so BEGIN
    // must come first. The replica role keeps ordinary triggers and foreign key checks from firing
    // during the copy.
    pg->batch("BEGIN");
    pg->batch("SET LOCAL session_replication_role = replica");
    CarryReport report;
    const auto arrived = shop_move_copy_table(*sqlite, *pg, table, report);
    ASSERT_EQ(report.count, 0u) << describe(c) << ": " << report.samples.front();
    EXPECT_EQ(arrived, std::optional<std::uint64_t>(1)) << describe(c);
    // COALESCE makes NULL and an empty string look alike, so a case storing "" shows only that one
    // of the two arrived. The cast gives the server's own spelling, such as 1e+20 for a double or
    // \x00ff for bytes.
    const auto stored = pg->one("SELECT COALESCE(v::text, '') FROM " + table, {}, [](const Row& r) { return r.text(0); });
    EXPECT_EQ(stored, c.stored) << describe(c);
    pg->batch("COMMIT");
    // DEFAULT is a keyword of INSERT and UPDATE, not an expression, so it cannot be selected and
    // cast like the other literals.
    if (c.literal != "DEFAULT") {
      // A cast accepts a bare type name only, so the constraints are cut as in column_for().
      // varchar(20) keeps its length here, since the server reads it.
      const std::string type = std::string(c.pg_type).substr(0, std::string(c.pg_type).find(" NOT NULL"));
      const auto via_literal = pg->one("SELECT COALESCE((" + c.literal + ")::" + type + "::text, '')", {},
                                       [](const Row& r) { return r.text(0); });
      EXPECT_EQ(via_literal, c.stored) << describe(c) << " as " << c.literal;
    }
  }
}

// A single comma counts as the decimal point, so "-1,5" is -1.5. A second comma, or a comma beside
// a point, is refused rather than guessed to be a thousands separator. NaN, hexadecimal and values
// too large for a double are refused too, although strtod would accept those spellings.
TEST(CarryValue, NumberRule) {
  EXPECT_EQ(shop_move_parse_number(" 7 "), 7.0);
  EXPECT_EQ(shop_move_parse_number("-1,5"), -1.5);
  EXPECT_EQ(shop_move_parse_number("1e3"), 1000.0);
  EXPECT_EQ(shop_move_parse_number("1,2,3"), std::nullopt);
  EXPECT_EQ(shop_move_parse_number("1.2,3"), std::nullopt);
  EXPECT_EQ(shop_move_parse_number("NaN"), std::nullopt);
  EXPECT_EQ(shop_move_parse_number("1e999"), std::nullopt);
  EXPECT_EQ(shop_move_parse_number("0x10"), std::nullopt);
  EXPECT_EQ(shop_move_parse_number(""), std::nullopt);
  EXPECT_EQ(number_text(3.0), "3");
  EXPECT_EQ(number_text(0.1), "0.1");
  // Small numbers are written out without an exponent, just as the case table expects 1e20 as a 1
  // and twenty zeros.
  EXPECT_EQ(number_text(-2.5e-7), "-0.00000025");
}

TEST(CarryValue, ReportKeepsTwentyFiveAndCountsTheRest) {
  CarryReport report;
  // An empty report gives no error at all, so a caller can test the result to learn whether
  // everything was carried.
  EXPECT_EQ(shop_move_carry_error(report), std::nullopt);
  report.add("t (id 1): v is blank");
  EXPECT_EQ(shop_move_carry_error(report), "1 value cannot be carried:\n- t (id 1): v is blank");
  // Ids 2 to 30 join the first entry, making 30 problems: 25 are listed and the last line counts
  // the other 5.
  for (int i = 2; i <= 30; ++i) report.add("t (id " + std::to_string(i) + "): v is blank");
  const auto text = *shop_move_carry_error(report);
  EXPECT_TRUE(text.starts_with("30 values cannot be carried:\n- t (id 1): v is blank\n")) << text;
  EXPECT_TRUE(text.ends_with("\n- t (id 25): v is blank\n- \xE2\x80\xA6 and 5 more")) << text;
  // One heading, 25 entries and the closing count make 27 lines, joined by 26 newlines with none
  // at the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 26);
}

}  // namespace
}  // namespace kr::db::move
