// The fault walk: each writing command's statement N fails (SQLite: "disk
// I/O error"; PostgreSQL: a statement that raises), N = 1, 2, ... until the
// seam no longer fires. A failure before the commit must answer an error and
// leave every table as it was, the handle unpoisoned and the next call as in
// a clean run (no number taken, no transaction left open). A failure after
// the commit (the domain event) must answer the clean reply and leave the
// clean tables but domain_events; an event left missing is logged as "Failed
// to record domain event: ". A row whose command acts outside the database
// (a printer) adds what it did there to the tables, and checks on its own
// what a failure after that act left.
// Every row runs on both dialects. PostgreSQL's sequences move on in a
// transaction that rolls back, by design; the walk puts them back before it
// compares a retry with the clean run. On PostgreSQL `make test` walks the
// money paths only, at every fifth statement and each of the last ones (the
// commit and the event after it); KR_FAULT_WALK=full (the long robustness
// run) walks every row at every statement.
// Needs the build's fault seams (CMake option KR_TEST_SEAMS, on in `make
// test`); skipped without them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <set>

#include "app/command/command_table.h"
#include "db/frame/test_seam.h"
#include "tests/app/robustness/fault_rows.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

struct RowRef {
  const FaultRow* row;
  db::Dialect dialect;
};
void PrintTo(const RowRef& r, std::ostream* os) {
  *os << r.row->command << (r.dialect == db::Dialect::Sqlite ? " on SQLite" : " on PostgreSQL");
}

#define EXPECT_SAME_DUMP(want, got) \
  do {                              \
    const std::string w_ = (want), g_ = (got); \
    EXPECT_TRUE(w_ == g_) << "tables differ (- expected, + found):\n" << dump_diff(w_, g_); \
  } while (0)

std::vector<RowRef> all_rows() {
  std::vector<RowRef> out;
  for (const auto dialect : {db::Dialect::Sqlite, db::Dialect::Postgres})
    for (const auto& a : fault_areas())
      for (const auto& r : a.rows) out.push_back({&r, dialect});
  return out;
}

bool full_walk() {
  const char* v = std::getenv("KR_FAULT_WALK");
  return v && std::string(v) == "full";
}

// The commands that move money or stock at a till, walked on PostgreSQL in
// `make test` too.
bool money_path(const std::string& command) {
  static const std::set<std::string> kMoney = {
      "sales_finalize_register_checkout", "sales_create", "sales_put_on_account", "sales_refund",
      "sales_refund_items", "sales_exchange", "cash_create", "cash_transfer_create", "session_end", "session_start",
      "closure_finalize", "shift_ensure_active", "shift_close_active", "handover_respond", "handover_manager_resolve",
      "purchase_create", "purchase_update", "purchase_return_create", "supplier_payment_create",
      "supplier_payment_allocate", "supplier_credit_apply", "contacts_settle_credit", "contacts_pay_out_credit"};
  return kMoney.contains(command);
}

std::string row_name(const testing::TestParamInfo<RowRef>& info) {
  std::string n = info.param.row->command + (info.param.row->label.empty() ? "" : "_" + info.param.row->label);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n + (info.param.dialect == db::Dialect::Sqlite ? "_Sqlite" : "_Postgres");
}

class FaultWalk : public testing::TestWithParam<RowRef> {
 protected:
  void SetUp() override {
    if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
    if (GetParam().dialect == db::Dialect::Postgres) {
      if (!GetParam().row->sqlite_only.empty()) GTEST_SKIP() << GetParam().row->sqlite_only;
      if (!full_walk() && !money_path(GetParam().row->command))
        GTEST_SKIP() << "walked on PostgreSQL by the long robustness run (KR_FAULT_WALK=full)";
      KR_REQUIRE_PG();
    }
  }
  void TearDown() override { db::seam::disarm(); }
};

// The tables, then what the row's command did outside the database.
std::string state(const FaultRow& row, FaultTill& t, bool masked, bool without_events = false) {
  std::string out = t.dump(masked, without_events);
  if (row.outside) out += "== outside\n" + row.outside(t);
  return out;
}

TEST_P(FaultWalk, EachStatementFailsWholeOrAbsent) {
  const FaultRow& row = *GetParam().row;
  const db::Dialect dialect = GetParam().dialect;
  std::string clean_reply, clean_dump, clean_without_events;
  {
    FaultTill t(row.fixture, dialect);
    const auto r = t.call(row.command, row.args(t));
    ASSERT_TRUE(r.ok) << "the clean run of " << row.command << " fails: " << r.body;
    clean_reply = mask_text(r.body);
    clean_dump = state(row, t, true);
    clean_without_events = state(row, t, true, true);
  }
  int before_commit = 0, after_commit = 0, after_act = 0;
  int step = dialect == db::Dialect::Postgres && !full_walk() ? std::max(row.stride, 5) : row.stride;
  int last_fired = 0;
  for (int n = 1;; n += step) {
    ASSERT_LT(n, 1000) << "the seam never stops firing";
    FaultTill t(row.fixture, dialect);
    const auto args = row.args(t);
    const std::string before = state(row, t, false);
    const FaultTill::Sequences sequences = t.sequences();
    db::seam::arm(fmt::format("fail:{}:{}", row.command, n));
    testing::internal::CaptureStderr();
    const auto r = t.call(row.command, args);
    const std::string log = testing::internal::GetCapturedStderr();
    const bool fired = db::seam::fired() > 0;
    db::seam::disarm();
    SCOPED_TRACE(fmt::format("replay: KR_TEST_SEAM=fail:{}:{}{}", row.command, n,
                             dialect == db::Dialect::Postgres ? " on PostgreSQL" : ""));
    if (!fired && step > 1) {
      // Past the end in strides: every statement after the last one failed.
      step = 1;
      n = last_fired;
      continue;
    }
    if (!fired) {
      EXPECT_TRUE(r.ok) << r.body;
      EXPECT_EQ(mask_text(r.body), clean_reply);
      break;
    }
    last_fired = n;
    EXPECT_NE(log.find(fmt::format("[test-seam] fail {} #{}", row.command, n)), std::string::npos) << log;
    EXPECT_FALSE(t.poisoned());
    if (!r.ok && row.after_act && state(row, t, false) != before) {
      ++after_act;
      SCOPED_TRACE("statement " + std::to_string(n) + " failed after the outside act with " + r.body);
      row.after_act(t, r);
    } else if (!r.ok) {
      ++before_commit;
      EXPECT_FALSE(r.body.empty());
      SCOPED_TRACE("statement " + std::to_string(n) + " failed with " + r.body);
      EXPECT_SAME_DUMP(before, state(row, t, false));
      t.restore(sequences);
      const auto again = t.call(row.command, args);
      EXPECT_TRUE(again.ok) << again.body;
      EXPECT_EQ(mask_text(again.body), clean_reply);
      EXPECT_SAME_DUMP(clean_dump, state(row, t, true));
    } else {
      ++after_commit;
      EXPECT_EQ(mask_text(r.body), clean_reply);
      EXPECT_SAME_DUMP(clean_without_events, state(row, t, true, true));
      // The event writer may get over the failure itself (SQLite retries
      // its INSERT once); an event that stays missing is logged.
      if (state(row, t, true) != clean_dump)
        EXPECT_NE(log.find("Failed to record domain event: "), std::string::npos) << log;
    }
    if (HasFailure()) break;  // the first point that breaks is the one to replay
  }
  EXPECT_GT(before_commit, 0) << row.command << " ran no statement under the seam";
  std::printf("[fault-walk] %s %s points=%d before_commit=%d after_commit=%d after_act=%d violations=%d\n",
              row.command.c_str(), dialect == db::Dialect::Sqlite ? "sqlite" : "postgres", before_commit + after_commit + after_act, before_commit, after_commit, after_act,
              HasFailure() ? 1 : 0);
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
