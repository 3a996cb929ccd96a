// The day closure's commands on a till: permissions, the reply, and the
// "closures"/"finalized" event recorded after the commit, replays included.
#include <gtest/gtest.h>

#include "db/frame/db_state.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// The test checks that a cashier is refused each step, then closes a day as manager, repeats the
// same request and finally blocks the event table. Replies are compared whole, so a replay must
// return the stored closure unchanged.
class ClosureCommands : public TillsFixture {
 protected:
  // Reads the table directly and counts only events for closure "c1", the id used in every
  // finalize request here.
  std::int64_t events() {
    return db_->run([](db::Connection& c) {
      return c.one("SELECT COUNT(*) FROM domain_events WHERE domain = 'closures' AND action = 'finalized' "
                   "AND entity_id = 'c1'",
                   {}, [](const db::Row& r) { return r.i64(0); });
    });
  }
};

TEST_F(ClosureCommands, ADayClosedFromTheTill) {
  clock_on("2025-03-01");
  const auto mt = manager();
  const auto ct = cashier();
  EXPECT_EQ(err("closure_get", {{"businessDate", "2025-03-01"}, {"authToken", ct}}), "Accès à la clôture du jour refusé");
  EXPECT_EQ(err("closure_draft_get", {{"businessDate", "2025-03-01"}, {"authToken", ct}}),
            "Accès à la réconciliation du jour refusé");
  EXPECT_EQ(err("closure_finalize", {{"closureId", "c1"}, {"businessDate", "2025-03-01"}, {"note", ""},
                                     {"registers", json::array()}, {"authToken", ct}}),
            "Seul un responsable peut finaliser la journée");
  // A day not yet closed answers null rather than an error.
  EXPECT_TRUE(ok("closure_get", {{"businessDate", "2025-03-01"}, {"authToken", mt}}).is_null());

  std::string manager_id;
  for (const auto& u : ok("users_list", {{"authToken", mt}})) {
    if (u["role"] == "manager") manager_id = u["id"];
  }
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id}, {"userName", "x"}, {"openingFloat", 50},
                             {"businessDate", "2025-03-01"}, {"authToken", ct}});
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", ct}});
  // The drawer is counted at its full float of 50, and the draft then reports that the day can be
  // finalized.
  ok("session_end", {{"sessionId", s["id"]}, {"actualCash", 50}, {"authToken", ct}});
  auto draft = ok("closure_draft_get", {{"businessDate", "2025-03-01"}, {"authToken", mt}});
  ASSERT_EQ(draft["registers"].size(), 1u);
  EXPECT_EQ(draft["canFinalize"], true);
  const std::string reg = draft["registers"][0]["registerId"];

  // The same request object is sent three times, so the later calls are true replays. Carrying 20
  // of the 50 counted leaves 30 to withdraw.
  const json request{{"closureId", "c1"}, {"businessDate", "2025-03-01"}, {"note", ""},
                     {"registers", json::array({{{"registerId", reg}, {"carried", 20}}})}, {"authToken", mt}};
  auto closure = ok("closure_finalize", request);
  // The transfer id is built from the closure id and the register, so it can be predicted from the
  // request.
  EXPECT_EQ(closure["registers"][0]["withdrawnTransferId"], "c1:" + reg + ":withdrawal");
  EXPECT_EQ(events(), 1);
  EXPECT_EQ(ok("closure_finalize", request), closure);  // a replay records the event again
  EXPECT_EQ(events(), 2);
  EXPECT_EQ(ok("closure_get", {{"businessDate", "2025-03-01"}, {"authToken", mt}}), closure);

  // An event that cannot be stored never turns the committed closure into an error.
  exec("CREATE TRIGGER events_off BEFORE INSERT ON domain_events BEGIN SELECT RAISE(ABORT, 'events off'); END");
  // The reply does not reveal the failed insert, so stderr is captured to prove that it happened
  // and was logged.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ok("closure_finalize", request), closure);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to record domain event: "), std::string::npos);
}

}  // namespace
}  // namespace kr::test
