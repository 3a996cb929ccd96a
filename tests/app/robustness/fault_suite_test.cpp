// The fault walk: each writing command's statement N fails (SQLite: "disk
// I/O error"; PostgreSQL: a statement that raises), N = 1, 2, ... until the
// seam no longer fires. A failure before the commit must answer an error and
// leave every table as it was, the handle unpoisoned and the next call as in
// a clean run (no number taken, no transaction left open). A failure after
// the commit (the domain event) must answer the clean reply and leave the
// clean tables but domain_events; an event left missing is logged as "Failed
// to record domain event: ".
// Needs the build's fault seams (CMake option KR_TEST_SEAMS, on in `make
// test`); skipped without them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>

#include "app/command/command_table.h"
#include "db/frame/test_seam.h"
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

struct RowRef {
  const FaultRow* row;
};
void PrintTo(const RowRef& r, std::ostream* os) { *os << r.row->command; }

// The lines only one of two dumps holds, each with its table: what a failed
// comparison shows in place of both dumps whole.
std::string dump_diff(const std::string& want, const std::string& got) {
  const auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    std::string table, line;
    for (char ch : text) {
      if (ch != '\n') {
        line += ch;
        continue;
      }
      if (line.rfind("== ", 0) == 0) table = line.substr(3);
      else out.insert(table + ": " + line);
      line.clear();
    }
    return out;
  };
  const auto a = lines(want), b = lines(got);
  std::string out;
  int shown = 0;
  for (const auto& l : a)
    if (!b.count(l) && shown++ < 20) out += "  - " + l + "\n";
  for (const auto& l : b)
    if (!a.count(l) && shown++ < 40) out += "  + " + l + "\n";
  return out;
}

#define EXPECT_SAME_DUMP(want, got) \
  do {                              \
    const std::string w_ = (want), g_ = (got); \
    EXPECT_TRUE(w_ == g_) << "tables differ (- expected, + found):\n" << dump_diff(w_, g_); \
  } while (0)

std::vector<RowRef> all_rows() {
  std::vector<RowRef> out;
  for (const auto& a : fault_areas())
    for (const auto& r : a.rows) out.push_back({&r});
  return out;
}

std::string row_name(const testing::TestParamInfo<RowRef>& info) {
  std::string n = info.param.row->command + (info.param.row->label.empty() ? "" : "_" + info.param.row->label);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

class FaultWalk : public testing::TestWithParam<RowRef> {
 protected:
  void SetUp() override {
    if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
  }
  void TearDown() override { db::seam::disarm(); }
};

TEST_P(FaultWalk, EachStatementFailsWholeOrAbsent) {
  const FaultRow& row = *GetParam().row;
  std::string clean_reply, clean_dump, clean_without_events;
  {
    FaultTill t(row.fixture);
    const auto r = t.call(row.command, row.args(t));
    ASSERT_TRUE(r.ok) << "the clean run of " << row.command << " fails: " << r.body;
    clean_reply = mask_text(r.body);
    clean_dump = t.dump(true);
    clean_without_events = t.dump(true, true);
  }
  int before_commit = 0, after_commit = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 1000) << "the seam never stops firing";
    FaultTill t(row.fixture);
    const auto args = row.args(t);
    const std::string before = t.dump(false);
    db::seam::arm(fmt::format("fail:{}:{}", row.command, n));
    testing::internal::CaptureStderr();
    const auto r = t.call(row.command, args);
    const std::string log = testing::internal::GetCapturedStderr();
    const bool fired = db::seam::fired() > 0;
    db::seam::disarm();
    SCOPED_TRACE(fmt::format("replay: KR_TEST_SEAM=fail:{}:{}", row.command, n));
    if (!fired) {
      EXPECT_TRUE(r.ok) << r.body;
      EXPECT_EQ(mask_text(r.body), clean_reply);
      break;
    }
    EXPECT_NE(log.find(fmt::format("[test-seam] fail {} #{}", row.command, n)), std::string::npos) << log;
    EXPECT_FALSE(t.poisoned());
    if (!r.ok) {
      ++before_commit;
      EXPECT_FALSE(r.body.empty());
      SCOPED_TRACE("statement " + std::to_string(n) + " failed with " + r.body);
      EXPECT_SAME_DUMP(before, t.dump(false));
      const auto again = t.call(row.command, args);
      EXPECT_TRUE(again.ok) << again.body;
      EXPECT_EQ(mask_text(again.body), clean_reply);
      EXPECT_SAME_DUMP(clean_dump, t.dump(true));
    } else {
      ++after_commit;
      EXPECT_EQ(mask_text(r.body), clean_reply);
      EXPECT_SAME_DUMP(clean_without_events, t.dump(true, true));
      // The event writer may get over the failure itself (SQLite retries
      // its INSERT once); an event that stays missing is logged.
      if (t.dump(true) != clean_dump)
        EXPECT_NE(log.find("Failed to record domain event: "), std::string::npos) << log;
    }
    if (HasFailure()) break;  // the first point that breaks is the one to replay
  }
  EXPECT_GT(before_commit, 0) << row.command << " ran no statement under the seam";
  std::printf("[fault-walk] %s points=%d before_commit=%d after_commit=%d violations=%d\n", row.command.c_str(),
              before_commit + after_commit, before_commit, after_commit, HasFailure() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultWalk, testing::ValuesIn(all_rows()), row_name);

// Every command of the table has a fault row or is listed as read-only, in
// its area's table file, and every listed name is a command of the table.
TEST(FaultSuiteCoverage, EveryCommandHasARowOrIsReadOnly) {
  const auto table = app::build_command_table();
  std::map<std::string, std::string> listed;  // name -> how
  std::string problems;
  for (const auto& a : fault_areas()) {
    for (const auto& r : a.rows) listed.emplace(r.command, "row in " + a.area);
    const auto list = [&](const std::vector<std::string>& names, const std::string& how) {
      for (const auto& name : names) {
        auto [it, fresh] = listed.emplace(name, how + " in " + a.area);
        if (!fresh) problems += fmt::format("command `{}` is listed twice ({} and {} in {})\n", name, it->second, how, a.area);
      }
    };
    list(a.read_only, "read-only");
    list(a.writes_without_row, "a write without a row");
    for (const auto& name : a.writes_without_row)
      std::printf("[fault-walk] %s writes without a fault row yet (area %s)\n", name.c_str(), a.area.c_str());
  }
  for (const auto& row : table.rows()) {
    if (listed.count(row.name)) continue;
    problems += fmt::format(
        "command `{0}` (area `{1}`) has no fault row: if it writes, add a row {{\"{0}\", <fixture>, <arguments>}} to "
        "`rows` in tests/app/robustness/fault_rows_{1}.cpp; if it only reads, add \"{0}\" to that file's "
        "`read_only` listing\n",
        row.name, row.owner);
  }
  for (const auto& [name, how] : listed) {
    if (!table.find(name)) problems += fmt::format("`{}` ({}) is not a command of the table: remove it\n", name, how);
  }
  EXPECT_TRUE(problems.empty()) << problems;
}

}  // namespace
}  // namespace kr::test
