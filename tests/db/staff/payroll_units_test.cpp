// Pay units by basis, period numbering and the line record's reader: pure
// computations, no database.
#include <gtest/gtest.h>

#include "db/error.h"
#include "db/staff/payroll_records.h"
#include "db/staff/payroll_units.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::ClockedStretch;

// Unwraps the parsed date without checking it, so pass only real calendar dates; unreadable ones
// are tried through employment_dates_parse below.
CalendarDate d(const std::string& s) { return *staff::read_date(s); }

// Units mean hours, days or fractions of a month depending on the basis, and an unknown basis
// yields 0 even with time clocked. The zone is pinned because clock entries are in UTC while the
// period's days are local: 23:30Z on 31 May is 00:30 on 1 June, so that stretch earns nothing in
// May and 2 hours in June.
TEST(PayUnits, ByBasisInThisPcsZone) {
  PinnedZone zone("XXX-1");  // UTC+1
  const auto may = d("2024-05-01"), may_end = d("2024-05-31");
  const auto hire = d("2020-01-01");
  struct Case {
    const char* label;
    const char* basis;
    std::vector<ClockedStretch> entries;
    CalendarDate start, end, hire;
    // Empty means no leave date. A leave date is itself a paid day: leaving on 10 May gives 10/31,
    // just as hiring on the 16th gives 16/31.
    std::optional<CalendarDate> leave;
    // Hourly rows drop the fraction of a second: 08:00:00 to 16:30:59.900 is 30659 s, divided by
    // 3600. Monthly rows divide each month's days by that month's own length, so 15 January to 14
    // February 2024 is 17/31 + 14/29.
    double units;
  } cases[] = {
      {"whole seconds", "hourly", {{"2024-05-02T08:00:00Z", "2024-05-02T16:30:59.900Z"}}, may, may_end, hire, {},
       30659.0 / 3600},
      {"out before in", "hourly", {{"2024-05-02T08:00:00Z", "2024-05-02T07:00:00Z"}}, may, may_end, hire, {}, 0},
      {"unreadable out", "hourly", {{"2024-05-02T08:00:00Z", "soon"}}, may, may_end, hire, {}, 0},
      {"23:30 UTC on 31 May is June here", "hourly", {{"2024-05-31T23:30:00Z", "2024-06-01T01:30:00Z"}}, may, may_end,
       hire, {}, 0},
      {"... and counts in June", "hourly", {{"2024-05-31T23:30:00Z", "2024-06-01T01:30:00Z"}}, d("2024-06-01"),
       d("2024-06-30"), hire, {}, 2},
      {"two entries one day", "daily",
       {{"2024-05-02T08:00:00Z", "2024-05-02T12:00:00Z"}, {"2024-05-02T13:00:00Z", "2024-05-02T17:00:00Z"},
        {"2024-05-03T08:00:00Z", "2024-05-03T09:00:00Z"}},
       may, may_end, hire, {}, 2},
      {"across two months", "monthly", {}, d("2024-01-15"), d("2024-02-14"), hire, {}, 17.0 / 31 + 14.0 / 29},
      {"hired mid-May", "monthly", {}, may, may_end, d("2024-05-16"), {}, 16.0 / 31},
      {"hired after the end", "monthly", {}, may, may_end, d("2024-06-01"), {}, 0},
      {"left before the start", "monthly", {}, may, may_end, hire, d("2024-04-30"), 0},
      {"left mid-May", "monthly", {}, may, may_end, hire, d("2024-05-10"), 10.0 / 31},
      {"unknown basis", "weekly", {{"2024-05-02T08:00:00Z", "2024-05-02T09:00:00Z"}}, may, may_end, hire, {}, 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(staff::pay_units_compute(c.basis, c.start, c.end, c.entries, c.hire, c.leave), c.units)
        << c.label;
  // Units stay unrounded until they are multiplied by the rate: about 1.031146 × 30000 gives
  // 30934.37, whereas units cut to 1.03 first would give 30900.
  const double units = staff::pay_units_compute("monthly", d("2024-01-15"), d("2024-02-14"), std::vector<ClockedStretch>{}, hire, {});
  EXPECT_DOUBLE_EQ(staff::round_cents(units * 30000), 30934.37);
}

TEST(PayUnits, EmploymentDatesFallBackAndNeverFail) {
  const auto fallback = d("2024-05-01");
  // An unreadable hire date becomes the fallback, while an unreadable leave date (here month 13)
  // becomes no leave date at all; neither throws.
  auto a = staff::employment_dates_parse(std::string("bad"), std::string("2024-13-01"), fallback);
  EXPECT_EQ(a.hire, fallback);
  EXPECT_FALSE(a.leave);
  auto b = staff::employment_dates_parse(std::string("2023-02-03"), std::string("2024-06-30"), fallback);
  EXPECT_EQ(b.hire, d("2023-02-03"));
  EXPECT_EQ(b.leave, d("2024-06-30"));
}

// The next number is the year's highest plus one, so gaps are not refilled and other years do not
// count. Four digits is a minimum width: 9999 is followed by 10000. In the malformed row only "+7"
// reads as a number, hence 0008.
TEST(PeriodNumbering, NextOfTheYear) {
  struct Case {
    std::vector<std::string> existing;
    const char* next;
  } cases[] = {
      {{}, "PAY-2024-0001"},
      {{"PAY-2024-0003", "PAY-2024-0001"}, "PAY-2024-0004"},
      {{"PAY-2023-0009"}, "PAY-2024-0001"},
      {{"PAY-2024-+7", "PAY-2024-abc", "PAY-2024-", "PAY-2024--9", "PAY-2024- 8"}, "PAY-2024-0008"},
      {{"PAY-2024-9999"}, "PAY-2024-10000"},
      {{"PAY-2024-99999999999999999999"}, "PAY-2024-0001"},  // overflows: does not count
  };
  for (const auto& c : cases) EXPECT_EQ(staff::payroll_period_number_next("2024", c.existing), c.next);
  // This suffix is the largest unsigned 64-bit value, so it still parses but has no successor, and
  // numbering throws rather than wrapping to 0. The twenty nines above do not fit and are skipped.
  EXPECT_EQ(error_of([] { staff::payroll_period_number_next("2024", {"PAY-2024-18446744073709551615"}); }),
            "Numérotation de paie épuisée");
}

TEST(PayrollEntryRecord, ReadsObjectsAndArrays) {
  // In array form the fields are read by position. The thirteenth, expenseId, may be left off;
  // integers are accepted for numeric fields.
  const nlohmann::json twelve = {"e-1", "EMP-1", "Ana", "Vendeuse", "monthly", 22, 100.5, 2211, 0, 0, 2211, ""};
  auto e = staff::read_payroll_entry_value(twelve);
  EXPECT_EQ(e.units, 22.0);
  EXPECT_FALSE(e.expenseId);
  auto thirteen = twelve;
  thirteen.push_back("expense-1");
  EXPECT_EQ(staff::read_payroll_entry_value(thirteen).expenseId, "expense-1");
  auto eleven = twelve;
  eleven.erase(eleven.end() - 1);
  // Dropping the note as well is too short, and the message still speaks of 13 elements although
  // 12 are accepted.
  EXPECT_EQ(error_of([&] { staff::read_payroll_entry_value(eleven); }),
            "invalid length 11, expected struct PayrollEntry with 13 elements");
  auto fourteen = thirteen;
  fourteen.push_back(1);
  // Only the refusal is checked here, not its wording.
  EXPECT_NE(error_of([&] { staff::read_payroll_entry_value(fourteen); }), "<no error>");

  // The object form has an extra key, lineState, which the reader ignores, and lacks expenseId,
  // which it allows.
  nlohmann::json obj = {{"employeeId", "e-1"}, {"employeeNumber", "EMP-1"}, {"employeeName", "Ana"},
                        {"jobTitle", ""},      {"payBasis", "hourly"},     {"units", 22},
                        {"baseRate", 1},       {"basePay", 22},            {"allowances", 0},
                        {"deductions", 0},     {"netPay", 22},             {"note", "x"},
                        {"lineState", "dirty"}};
  EXPECT_EQ(staff::read_payroll_entry_value(obj).note, "x");
  // An explicit null reads the same as an absent key.
  obj["expenseId"] = nullptr;
  EXPECT_FALSE(staff::read_payroll_entry_value(obj).expenseId);
  // Unlike expenseId, note is required: it may be empty text but not missing.
  obj.erase("note");
  EXPECT_EQ(error_of([&] { staff::read_payroll_entry_value(obj); }), "missing field `note`");
  EXPECT_NE(error_of([] { staff::read_payroll_entry_value("e-1"); }).find("expected struct PayrollEntry"),
            std::string::npos);
}

TEST(PayrollEntryRecord, WritesEveryKeyInOrderWithNulls) {
  // Filled by position, so a field added or moved in the struct shifts these values.
  staff::PayrollPeriod p{"payroll-1", "PAY-2024-0001", "2024-05-01", "2024-05-31", "draft", {}, {}, {}, {}, {}, 0,
                         "2024-05-01T00:00:00.000Z", {}};
  // Compared as raw text because key order matters here: unset fields appear as null, and a zero
  // total is written 0.0.
  EXPECT_EQ(json::to_json_text(p),
            "{\"id\":\"payroll-1\",\"periodNumber\":\"PAY-2024-0001\",\"startDate\":\"2024-05-01\",\"endDate\":"
            "\"2024-05-31\",\"status\":\"draft\",\"approvedAt\":null,\"approvedByName\":null,\"paidAt\":null,"
            "\"paidByName\":null,\"paymentLocationId\":null,\"totalNet\":0.0,\"createdAt\":\"2024-05-01T00:00:00.000Z\","
            "\"entries\":[]}");
  p.entries.push_back({"e-1", "EMP-1", "Ana", "", "daily", 2, 50, 100, 0, 0, 100, "", {}});
  // Parsing back loses key order, so this part only shows that an entry keeps all 13 keys, with an
  // unset expenseId present as null.
  const auto j = nlohmann::json::parse(json::to_json_text(p));
  EXPECT_TRUE(j["entries"][0]["expenseId"].is_null());
  EXPECT_EQ(j["entries"][0].size(), 13u);
}

}  // namespace
}  // namespace kr::test
