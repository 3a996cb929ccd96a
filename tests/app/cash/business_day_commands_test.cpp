// The writes a till makes for a person, through the dispatcher: each takes
// the caller from the session, never from the payload, and each stays within
// the business day as the core's own clock sees it, whatever the window's
// clock says.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

constexpr const char* kRefusedDay = "La date de la caisse ne correspond pas à la journée en cours ({})";

std::string refused(const std::string& day) {
  std::string text = kRefusedDay;
  return text.replace(text.find("{}"), 2, day);
}

class BusinessDayCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-03-01");
    mt_ = manager();
    ct_ = cashier();
    exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 50, 1, 2)");
  }
  json open_day(const std::string& day, const std::string& token) {
    return {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "Forged"}, {"openingFloat", 10},
            {"businessDate", day}, {"authToken", token}};
  }
  json sale(const std::string& id, const std::string& day) {
    return {{"id", id},
            {"timestamp", ""},
            {"items", json::array({{{"id", "p1"}, {"name", "Pain"}, {"quantity", 1}, {"price", 2}}})},
            {"subtotal", 2},
            {"discount", 0},
            {"total", 2},
            {"paymentMethod", "cash"},
            {"clientNumber", 1},
            {"cashierName", "Forged"},
            {"cashierId", "manager-1"},
            {"businessDate", day}};
  }
  json checkout(const std::string& id, const std::string& day, const std::string& session_id) {
    json s = sale(id, day);
    s["cashierId"] = "cashier-1";
    s["sessionId"] = session_id;
    json till = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                 {"clientCarts", json::object()}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", s}, {"session", till}, {"authToken", ct_}}}};
  }
  std::int64_t count(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.i64(0); }); });
  }
  std::string mt_, ct_;
};

TEST_F(BusinessDayCommands, WritesForAPersonTakeTheSessionsAccount) {
  // Without a session nothing is written.
  const std::pair<const char*, json> unsigned_calls[] = {
      {"shift_ensure_active", [&] { json a = open_day("2025-03-01", ""); a.erase("authToken"); return a; }()},
      {"shift_close_active", {{"registerId", "x"}, {"closingBalance", 10}}},
      {"sales_create", {{"sale", sale("q0", "2025-03-01")}}},
  };
  for (const auto& [name, args] : unsigned_calls) {
    EXPECT_EQ(err(name, args), std::string("invalid args `authToken` for command `") + name +
                                   "`: command " + name + " missing required key authToken");
    json forged = args;
    forged["authToken"] = "not-a-token";
    EXPECT_EQ(err(name, forged), "Session expirée ou invalide") << name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts") + count("SELECT COUNT(*) FROM sales"), 0);

  // The payload names the manager; the cashier's session opens the day and sells.
  auto shift = ok("shift_ensure_active", open_day("2025-03-01", ct_));
  EXPECT_EQ(shift["openedByUserId"], "cashier-1");
  EXPECT_NE(shift["openedByUserName"], "Forged");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'opening_float' AND user_id = 'cashier-1'"), 1);
  auto sold = ok("sales_create", {{"sale", sale("q1", "2025-03-01")}, {"authToken", ct_}});
  EXPECT_EQ(sold["cashierId"], "cashier-1");
  EXPECT_EQ(sold["cashierName"], shift["openedByUserName"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 'q1' AND cashier_id = 'cashier-1'"), 1);
  // A quick sale paying money back needs the refund right the session holds.
  exec("UPDATE users SET permissions = '{\"canProcessRefund\":false}' WHERE id = 'cashier-1'");
  json back = sale("q2", "2025-03-01");
  back["items"][0]["quantity"] = -1;
  back["subtotal"] = -2;
  back["total"] = -2;
  EXPECT_EQ(err("sales_create", {{"sale", back}, {"authToken", ct_}}), "kr:permission.refunds");

  // The quick sale counts in the register's open shift and only in the
  // caller's own drawer: a shift or another cashier's session sent with it
  // is not taken.
  const std::string other = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"},
                                                 {"authToken", manager()}})["id"];
  json foreign = sale("q3", "2025-03-01");
  foreign["sessionId"] = other;
  EXPECT_EQ(err("sales_create", {{"sale", foreign}, {"authToken", ct_}}), "kr:session.not-yours");
  foreign["sessionId"] = "ws-none";
  EXPECT_EQ(err("sales_create", {{"sale", foreign}, {"authToken", ct_}}), "kr:session.not-yours");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 'q3'"), 0);
  const std::string own = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"},
                                               {"authToken", ct_}})["id"];
  json mine = sale("q4", "2025-03-01");
  mine["sessionId"] = own;
  mine["shiftId"] = "shift-elsewhere";
  ok("sales_create", {{"sale", mine}, {"authToken", ct_}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales s JOIN shifts h ON h.id = s.shift_id WHERE s.id = 'q4' AND "
                  "h.status = 'open'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE id = '" + own + "' AND sales_total = 2"), 1);
  // Its cash went into that drawer, as a movement the drawer's figures read.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'cash-for-q4' AND type = 'sale' AND amount = 2 "
                  "AND session_id = '" + own + "'"),
            1);
}

TEST_F(BusinessDayCommands, AWindowClockADayOffOpensSellsAndClosesNothing) {
  // Opening: a day ahead and a day back are refused, and nothing is written.
  for (const char* day : {"2025-03-02", "2025-02-28"}) {
    EXPECT_EQ(err("shift_ensure_active", open_day(day, mt_)), refused("2025-03-01")) << day;
    EXPECT_EQ(err("closure_finalize", {{"closureId", std::string("c-") + day}, {"businessDate", day}, {"note", ""},
                                       {"registers", json::array()}, {"authToken", mt_}}),
              refused("2025-03-01"))
        << day;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts") + count("SELECT COUNT(*) FROM business_days") +
                count("SELECT COUNT(*) FROM closures"),
            0);

  // A work session: neither before the day is open nor after, only on it.
  auto start = [&](const std::string& day) {
    return json{{"registerId", "x"}, {"businessDate", day}, {"authToken", ct_}};
  };
  for (const char* day : {"2025-03-02", "2025-02-28"}) EXPECT_EQ(err("session_start", start(day)), refused("2025-03-01")) << day;
  ok("shift_ensure_active", open_day("2025-03-01", mt_));
  for (const char* day : {"2025-03-02", "2025-02-28"}) EXPECT_EQ(err("session_start", start(day)), refused("2025-03-01")) << day;
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions"), 0);
  auto session = ok("session_start", start("2025-03-01"));
  const std::string sid = session["id"];
  // Selling: only into the open day, by the checkout and by the quick sale.
  for (const char* day : {"2025-03-02", "2025-02-28"}) {
    EXPECT_EQ(err("sales_finalize_register_checkout", checkout(std::string("a-") + day, day, sid)),
              refused("2025-03-01"))
        << day;
    EXPECT_EQ(err("sales_create", {{"sale", sale(std::string("q-") + day, day)}, {"authToken", ct_}}),
              refused("2025-03-01"))
        << day;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
  ok("sales_finalize_register_checkout", checkout("a-1", "2025-03-01", sid));

  // Past midnight the day left open keeps working until it is closed.
  clock_on("2025-03-02");
  mt_ = manager();  // yesterday's sessions have run out
  ct_ = cashier();
  EXPECT_EQ(ok("shift_ensure_active", open_day("2025-03-01", mt_))["businessDate"], "2025-03-01");
  // The day left open is the one a session joins, not the clock's new day.
  EXPECT_EQ(err("session_start", start("2025-03-02")), refused("2025-03-01"));
  EXPECT_EQ(ok("session_start", start("2025-03-01"))["businessDate"], "2025-03-01");
  ok("sales_finalize_register_checkout", checkout("a-2", "2025-03-01", sid));
  ok("sales_create", {{"sale", sale("q-late", "2025-03-01")}, {"authToken", ct_}});
  EXPECT_EQ(err("shift_ensure_active", open_day("2025-03-02", mt_)),
            R"(kr:day.previous-open {"open":"2025-03-01","wanted":"2025-03-02"})");
  EXPECT_EQ(err("shift_ensure_active", open_day("2025-03-03", mt_)), refused("2025-03-01"));
  EXPECT_EQ(err("closure_finalize", {{"closureId", "c-ahead"}, {"businessDate", "2025-03-03"}, {"note", ""},
                                     {"registers", json::array()}, {"authToken", mt_}}),
            refused("2025-03-01"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM business_days"), 1);
}

// What the till shows of its day comes from the core's clock and the
// register's open day, whatever the window's clock says.
TEST_F(BusinessDayCommands, TheDayATillShowsIsTheCores) {
  auto status = [&] { return ok("business_day_status", {{"authToken", ct_}}); };
  // With no day open, the drawer's cash a new day opens on: nothing known
  // before the register ever closed a day.
  EXPECT_EQ(status(), (json{{"today", "2025-03-01"}, {"day", "2025-03-01"}, {"state", "none"}, {"nextDay", "2025-03-02"},
                            {"carried", nullptr}}));
  EXPECT_EQ(err("business_day_status", {{"authToken", "not-a-token"}}), "Session expirée ou invalide");
  ok("shift_ensure_active", open_day("2025-03-01", mt_));
  EXPECT_EQ(status()["state"], "open");
  // Past midnight the open day is still the one shown.
  clock_on("2025-03-02");
  ct_ = cashier();
  EXPECT_EQ(status(), (json{{"today", "2025-03-02"}, {"day", "2025-03-01"}, {"state", "open"}, {"nextDay", "2025-03-02"},
                            {"carried", nullptr}}));
  // A closed day: selling resumes the day after, at the end of a month too.
  exec("DELETE FROM shifts");
  clock_on("2025-02-28");
  ct_ = cashier();
  exec("INSERT INTO business_days (business_date, state, opened_at, closed_at) "
       "VALUES ('2025-02-28', 'closed', '2025-02-28T08:00:00Z', '2025-02-28T20:00:00Z')");
  EXPECT_EQ(status(), (json{{"today", "2025-02-28"}, {"day", "2025-02-28"}, {"state", "closed"}, {"nextDay", "2025-03-01"},
                            {"carried", nullptr}}));
}

}  // namespace
}  // namespace kr::test
