// The repairs and back-fills of every opening: duplicate shifts and sessions,
// opening cash and pending handovers.
#include <gtest/gtest.h>

#include "db/migrations/repair_duplicate_sessions.h"
#include "db/util/clock.h"
#include "tests/db/open/open_fixture.h"

namespace kr::db {
namespace {

// Seeds rows that break the one-open-per-register rules or lack a derived value, lets the repairs
// run, and reads back what they left. Two tests call repair_duplicate_sessions directly on the
// fixture's connection, after dropping the unique index that would refuse their duplicates. The
// other two seed first and then call reopen(), so the back-fills run as part of an ordinary
// opening. The tests are parameterised over both dialects, so the SQL written here has to suit
// each of them.
class RepairAndBackfills : public test::OpenDbTest {
 protected:
  // The notes argument goes into the statement as raw SQL: the default gives a real NULL, and a
  // text must bring its own quotes, as in "'note'".
  void shift(const std::string& id, const std::string& reg, const std::string& date, const std::string& opened_at,
             const std::string& notes = "NULL") {
    conn_->execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
                   "status, notes) VALUES ('" + id + "', '" + reg + "', '" + date + "', 'u1', 'Ali', '" + opened_at +
                   "', 'open', " + notes + ")");
  }
  // Both extra arguments are spliced in raw after the status, so each must begin with a comma and
  // name its columns and values in the same order.
  void session(const std::string& id, const std::string& reg, const std::string& date, const std::string& start,
               const std::string& status = "active", const std::string& extra_cols = "", const std::string& extra_vals = "") {
    conn_->execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status" +
                   extra_cols + ") VALUES ('" + id + "', 'u1', 'Ali', '" + reg + "', '" + date + "', '" + start + "', '" +
                   status + "'" + extra_vals + ")");
  }
  std::string status(const std::string& table, const std::string& id) {
    return text("SELECT status FROM " + table + " WHERE id = '" + id + "'");
  }
};

TEST_P(RepairAndBackfills, DuplicateOpenShiftsKeepTheNewest) {
  // The clock is held at 10:00 UTC on 2024-05-02, which lets closed_at be compared with an exact
  // string below.
  ScopedClock clock(std::chrono::sys_days{std::chrono::year{2024} / 5 / 2} + std::chrono::hours{10});
  // Every opening creates the unique index; drop it to let duplicates in.
  conn_->batch("DROP INDEX uq_shifts_open_per_register");
  shift("a", "register-main", "2024-05-02", "2024-05-02T08:00:00.000Z");
  shift("b", "register-main", "2024-05-02", "2024-05-02T09:00:00.000Z");
  shift("r2-x", "r2", "2024-05-02", "2024-05-02T09:00:00.000Z", "'note'");
  shift("r2-y", "r2", "2024-05-02", "2024-05-02T09:00:00.000Z");  // same time: the greater id stays
  repair_duplicate_sessions(*conn_);
  EXPECT_EQ(status("shifts", "a"), "closed");
  EXPECT_EQ(status("shifts", "b"), "open");
  EXPECT_EQ(text("SELECT closed_at FROM shifts WHERE id = 'a'"), "2024-05-02T10:00:00.000Z");
  // The mark is appended to the notes, and a NULL counts as empty text: hence the leading space
  // here, and "note [...]" for r2-x.
  EXPECT_EQ(text("SELECT notes FROM shifts WHERE id = 'a'"), " [clos automatiquement : doublon]");
  EXPECT_EQ(status("shifts", "r2-x"), "closed");
  EXPECT_EQ(text("SELECT notes FROM shifts WHERE id = 'r2-x'"), "note [clos automatiquement : doublon]");
  EXPECT_EQ(status("shifts", "r2-y"), "open");
  // From then on the database refuses a second open shift.
  EXPECT_NE(error_of("INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
                     "VALUES ('c', 'register-main', 'u', 'U', 'x', 'open')"),
            "<no error>");
}

TEST_P(RepairAndBackfills, OrphanedAndDuplicateSessionsAreCompleted) {
  // The only open shift: register-main on 2024-05-02. Register r9 has none, so its session is
  // completed although nothing duplicates it.
  shift("s1", "register-main", "2024-05-02", "2024-05-02T07:00:00.000Z");
  session("no-shift", "r9", "2024-05-02", "2024-05-02T08:00:00.000Z");
  conn_->batch("DROP INDEX uq_sessions_active_per_register");
  // This session's register has an open shift, but for the next day, so it counts as orphaned.
  session("old-day", "register-main", "2024-05-01", "2024-05-01T08:00:00.000Z");
  // An empty business date does not orphan a session. This one then competes with "earlier" as a
  // duplicate and wins, 09:00 against 08:00.
  session("undated", "register-main", "", "2024-05-02T09:00:00.000Z");
  session("earlier", "register-main", "2024-05-02", "2024-05-02T08:00:00.000Z");
  repair_duplicate_sessions(*conn_);
  EXPECT_EQ(status("work_sessions", "no-shift"), "completed");
  EXPECT_EQ(status("work_sessions", "old-day"), "completed");
  EXPECT_EQ(status("work_sessions", "earlier"), "completed");
  EXPECT_EQ(status("work_sessions", "undated"), "active");
  // No clock is fixed in this test, so it checks only that an end time was written.
  EXPECT_NE(text("SELECT end_time FROM work_sessions WHERE id = 'earlier'"), "<null>");
}

TEST_P(RepairAndBackfills, OpeningCashIsDerivedFromExpectedCashAndMovements) {
  struct Move {
    const char* type;
    double amount;
  };
  struct Case {
    const char* id;
    double expected;
    std::vector<Move> movements;
    const char* opening;  // what the back-fill leaves
  };
  // Opening cash is expected cash minus sales plus removals, other types ignored: w1 gives 100 -
  // 30 + 10 = 80. A result a hair below zero is taken as rounding: w2 gives -0.004 and becomes 0,
  // while w3 gives -0.01 and stays NULL.
  const Case cases[] = {
      {"w1", 100, {{"sale", 30}, {"remove", 10}, {"other", 99}}, "80"},
      {"w2", 10, {{"sale", 10.004}}, "0"},
      {"w3", 10, {{"sale", 10.01}}, "<null>"},
      {"w4", 5, {}, "5"},
  };
  int n = 0;
  for (const auto& c : cases) {
    session(c.id, "r" + std::to_string(n++), "2024-05-02", "2024-05-02T08:00:00.000Z", "completed", ", expected_cash",
            ", " + std::to_string(c.expected));
    int k = 0;
    for (const auto& m : c.movements) {
      conn_->execute(conn_->render("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, session_id) "
                                   "VALUES ({p1}, {p2}, {p3}, '2024-05-02T08:00:00.000Z', 'u1', 'Ali', {p4})"),
                     {std::string(c.id) + "-" + std::to_string(k++), m.type, m.amount, c.id});
    }
  }
  // With no movements the derivation would give 50, so a 7 that survives shows that an opening
  // cash already present is not overwritten.
  session("w5", "r9", "2024-05-02", "2024-05-02T08:00:00.000Z", "completed", ", expected_cash, opening_cash", ", 50, 7");
  reopen();
  for (const auto& c : cases) {
    const std::string v = text(std::string("SELECT CAST(opening_cash AS TEXT) FROM work_sessions WHERE id = '") + c.id + "'");
    // NULL has to be told apart first, since std::stod throws on "<null>". Numbers are compared as
    // doubles because their text may differ, such as 80 and 80.0.
    if (std::string(c.opening) == "<null>") {
      EXPECT_EQ(v, "<null>") << c.id;
    } else {
      EXPECT_DOUBLE_EQ(std::stod(v), std::stod(c.opening)) << c.id;
    }
  }
  EXPECT_EQ(text("SELECT CAST(opening_cash AS TEXT) FROM work_sessions WHERE id = 'w5'").substr(0, 1), "7");
}

TEST_P(RepairAndBackfills, PendingHandoverIsOfferedOnlyForTheLastSessionOfAnOpenDay) {
  shift("s1", "register-main", "2024-05-02", "2024-05-02T07:00:00.000Z");
  shift("s2", "r2", "2024-05-02", "2024-05-02T07:00:00.000Z");
  const std::string cols = ", end_time, handover_amount";
  session("first", "register-main", "2024-05-02", "2024-05-02T08:00:00.000Z", "completed", cols,
          ", '2024-05-02T09:00:00.000Z', 40");
  session("last", "register-main", "2024-05-02", "2024-05-02T09:00:00.000Z", "completed", cols,
          ", '2024-05-02T11:00:00.000Z', 55");
  // This session would qualify like "last", but h0 below already stands for r2 on the same day.
  // Even a disputed handover keeps a second one from being made.
  session("r2-last", "r2", "2024-05-02", "2024-05-02T09:00:00.000Z", "completed", cols,
          ", '2024-05-02T11:00:00.000Z', 20");
  conn_->execute(
      "INSERT INTO pending_handovers (id, from_session_id, register_id, business_date, created_at, created_by, "
      "from_user_name, offered_amount, status) VALUES ('h0', 'other', 'r2', '2024-05-02', 'x', 'u', 'U', 1, 'disputed')");
  reopen();
  // The two are h0 and the one made for "last"; "first" gets none because a later session followed
  // it on its register.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_handovers"), 2);
  // The id is built from the session's own id, and created_at is that session's end time, not the
  // moment of the opening.
  EXPECT_EQ(text("SELECT from_session_id || ':' || created_at || ':' || status FROM pending_handovers "
                 "WHERE id = 'handover-legacy-last'"),
            "last:2024-05-02T11:00:00.000Z:pending");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_handovers WHERE register_id = 'r2'"), 1);
}

KR_BOTH_DIALECTS(RepairAndBackfills);

}  // namespace
}  // namespace kr::db
