// The accounting-period routes on both dialects: who may list, read, open
// and finalise, the bodies read before any right is checked, and the
// operations' refusals as the routes answer them.
#include <ctime>

#include "db/util/clock.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class LanAccountingPeriods : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  // The order matters: the dialect is chosen and the clock set before the server starts, and the
  // tokens are taken once it runs.
  void SetUp() override {
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
    // A skip inside the base SetUp returns from that function only, so it has to be looked for
    // here before going on.
    if (IsSkipped()) return;
    noon_of(10);
    start();
    manager_ = manager_token();
    cashier_ = cashier_token();
  }
  HttpReply send(const std::string& method, const std::string& target, const std::string& token,
                 const std::string& body, const std::string& type = "application/json") {
    return http(method, target, {{"Authorization", "Bearer " + token}, {"Content-Type", type}}, body);
  }
  // The keys are the camelCase names the route expects. The dates go in as given, so a test can
  // send an impossible one.
  static std::string opening(const std::string& start, const std::string& end, const std::string& name = "Mars") {
    return json({{"name", name}, {"startDate", start}, {"endDate", end}}).dump();
  }
  // Noon of `day` March 2025 on the PC's own clock.
  void noon_of(int day) {
    // tm counts years from 1900 and months from 0, so 125 and 2 are March 2025. With tm_isdst at
    // -1, mktime works out for itself whether summer time applies.
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mon = 2;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // The earlier clock ends before the next one begins, so two of them never overlap when a test
    // moves to another day.
    clock_.reset();
    clock_.emplace(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
  }
  // Optional so that a test can replace it midway. It is destroyed before the members of the base
  // fixture.
  std::optional<ScopedClock> clock_;
  std::string manager_, cashier_;
};

TEST_P(LanAccountingPeriods, ListReadAndOpen) {
  EXPECT_EQ(get("/accounting-periods", manager_).body, "[]");
  const auto refused = get("/accounting-periods", cashier_);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, "Permission denied: canViewReports");
  // The right is granted in the table while the cashier keeps the same token, and the next request
  // already has it.
  sql("UPDATE users SET permissions = '{\"canViewReports\":true}' WHERE role = 'cashier'");
  EXPECT_EQ(get("/accounting-periods", cashier_).status, 200u);

  // The body is read first: a cashier's bad body is the body's refusal.
  const auto no_end = send("POST", "/accounting-periods", cashier_, R"({"name":"Mars","startDate":"2025-03-10"})");
  EXPECT_EQ(no_end.status, 422u);
  EXPECT_NE(no_end.body.find("missing field `endDate`"), std::string::npos) << no_end.body;
  const auto snake = send("POST", "/accounting-periods", manager_,
                          R"({"name":"Mars","start_date":"2025-03-10","end_date":"2025-03-31"})");
  // Snake case names are not second names on this route. They are ignored like unknown keys, so
  // the start date counts as missing.
  EXPECT_EQ(snake.status, 422u);
  EXPECT_NE(snake.body.find("missing field `startDate`"), std::string::npos) << snake.body;
  const auto short_array = send("POST", "/accounting-periods", manager_, R"(["Mars","2025-03-10"])");
  EXPECT_EQ(short_array.status, 422u);
  EXPECT_NE(short_array.body.find("struct RestOpenAccountingPeriodPayload with 3 elements"), std::string::npos)
      << short_array.body;
  // The body is good this time, so the role decides: the right to view reports, granted above,
  // does not allow opening a period.
  const auto cashier_open = send("POST", "/accounting-periods", cashier_, opening("2025-03-10", "2025-03-31"));
  EXPECT_EQ(cashier_open.status, 403u);
  EXPECT_EQ(cashier_open.body, "Manager role required");
  // The clock stands at 10 March, so a start on the 9th is a day late.
  const auto yesterday = send("POST", "/accounting-periods", manager_, opening("2025-03-09", "2025-03-31"));
  EXPECT_EQ(yesterday.status, 400u);
  EXPECT_EQ(yesterday.body, "An accounting period must be opened on its start date");
  // Dates the reader takes as texts; the opening itself refuses them.
  const auto no_date = send("POST", "/accounting-periods", manager_, opening("2025-02-30", "2025-03-31"));
  EXPECT_EQ(no_date.status, 400u);
  // 30 February has the right pattern but is no day of the calendar, and gets the same text as a
  // badly written date.
  EXPECT_EQ(no_date.body, "Start date must use YYYY-MM-DD");
  // None of the refusals above left a period behind.
  EXPECT_EQ(get("/accounting-periods", manager_).body, "[]");

  // The array form takes name, start and end in that order.
  const auto opened = send("POST", "/accounting-periods", manager_, R"(["Mars","2025-03-10","2025-03-31"])");
  ASSERT_EQ(opened.status, 200u) << opened.body;
  const json detail = json::parse(opened.body);
  EXPECT_EQ(detail["period"]["name"], "Mars");
  EXPECT_EQ(detail["period"]["openedByName"], "Admin");
  // Checked on the raw text, because parsing sorts the keys and would hide which one was written
  // first.
  EXPECT_EQ(opened.body.rfind(R"({"period":{"id":")", 0), 0u);
  const std::string id = detail["period"]["id"];
  // It starts today, so the start date rule lets it through, and 10 March is already in the first
  // period.
  const auto overlap = send("POST", "/accounting-periods", manager_, opening("2025-03-10", "2025-04-30"));
  EXPECT_EQ(overlap.status, 400u);
  EXPECT_EQ(overlap.body, "This date range overlaps an existing accounting period");

  const auto list = json::parse(get("/accounting-periods", cashier_).body);
  ASSERT_EQ(list.size(), 1u);
  // The list gives the same object as the `period` of the detail, without the rest of the detail.
  EXPECT_EQ(list[0], detail["period"]);
  const auto read = get("/accounting-periods/" + id, cashier_);
  ASSERT_EQ(read.status, 200u);
  EXPECT_EQ(json::parse(read.body), detail);
  const auto unknown = get("/accounting-periods/nope", cashier_);
  // Reading an unknown period gives 404; finalising one, in the next test, gives 400 with the same
  // text.
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "Accounting period not found");
}

TEST_P(LanAccountingPeriods, Finalize) {
  // Start and end are both today, so moving the clock by one day is enough to pass the end.
  const auto one_day = send("POST", "/accounting-periods", manager_, opening("2025-03-10", "2025-03-10", "Un jour"));
  ASSERT_EQ(one_day.status, 200u) << one_day.body;
  const std::string id = json::parse(one_day.body)["period"]["id"];
  const std::string target = "/accounting-periods/" + id + "/finalize";

  // The rows follow the order of the checks: content type, JSON, shape, then role. That is why a
  // cashier sending a null note gets 422, and 403 only with a good body. The note may be left out
  // but not be null.
  struct Case {
    std::string token, body, type;
    unsigned status;
    std::string text;  // the whole reply, or "" to check the status only
  } cases[] = {
      {manager_, "{}", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {manager_, "", "application/json", 400, ""},
      {manager_, R"({"note":null})", "application/json", 422, ""},
      {manager_, R"({"note":3})", "application/json", 422, ""},
      {cashier_, R"({"note":null})", "application/json", 422, ""},
      {cashier_, "{}", "application/json", 403, "Manager role required"},
  };
  for (const auto& c : cases) {
    const auto r = send("POST", target, c.token, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
    if (!c.text.empty()) {
      EXPECT_EQ(r.body, c.text);
    }
  }
  const auto unknown = send("POST", "/accounting-periods/nope/finalize", manager_, "{}");
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(unknown.body, "Accounting period not found");

  // On its end date that day could still be opened and take a sale.
  const auto last_day = send("POST", target, manager_, "{}");
  EXPECT_EQ(last_day.status, 400u);
  // The end date itself is still too early; only a later day will do.
  EXPECT_EQ(last_day.body, "Close the period's last day before finalizing it");
  // The day after, with nothing left unsealed; other keys are ignored.
  noon_of(11);
  // A new token is taken under the moved clock.
  manager_ = manager_token();
  const auto done = send("POST", target, manager_, R"({"id":"other","extra":[1,2]})");
  ASSERT_EQ(done.status, 200u) << done.body;
  // The period finalised is the one in the path, whatever `id` the body carries. A note left out
  // is stored as an empty text, and with no sale the profit is 0 and there are no sources.
  const json detail = json::parse(done.body);
  EXPECT_EQ(detail["period"]["state"], "final");
  EXPECT_EQ(detail["period"]["note"], "");
  EXPECT_EQ(detail["period"]["closedByName"], "Admin");
  EXPECT_EQ(detail["period"]["netProfit"], 0);
  EXPECT_TRUE(detail["sources"].empty());
  const auto again = send("POST", target, manager_, R"({"note":"encore"})");
  // The state is final by now, so a second call is refused and its note is not taken.
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, "Accounting period is already final");

  // A period whose end has not come yet.
  sql("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
      "VALUES ('p-later', 'Plus tard', '2025-03-11', '2025-03-31', 'open', 'x', 'u1', 'Ana')");
  // The array's one element is the note. Today is 11 March and the period ends on the 31st, so the
  // refusal is about the date.
  const auto early = send("POST", "/accounting-periods/p-later/finalize", manager_, R"(["tôt"])");
  EXPECT_EQ(early.status, 400u);
  EXPECT_EQ(early.body, "The period cannot close before its end date");
}

// Runs each test once per dialect, with the dialect's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Dialects, LanAccountingPeriods, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace kr::test
