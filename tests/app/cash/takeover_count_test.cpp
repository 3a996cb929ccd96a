// A manager taking over a cashier's till and counting the drawer, on both
// databases: the count reaches the day's closure, its variance with it, and
// the safe receives what was counted; a drawer nobody counted is sealed as
// uncounted, never with a count the closure made up.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

using nlohmann::json;

constexpr const char* kDay = "2025-03-01";

class TakeoverCount : public TillsFixture, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == db::Dialect::Postgres) KR_REQUIRE_PG();
    set_up(GetParam());
    // The light closing: a new session completes the one before it uncounted.
    exec("UPDATE app_settings SET value_json = '\"light\"' WHERE key = 'cash_control_mode'");
    exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('A', 'Article A', 100, 40, 1111)");
    clock_on(kDay);
    cashier_ = cashier();
    manager_ = manager();
    for (const json& u : ok("users_list", {{"authToken", manager_}})) (u["role"] == "manager" ? manager_id_ : cashier_id_) = u["id"];
  }
  // A cash sale of `quantity` of A, in the caller's session.
  void sell(const std::string& token, const std::string& cashier_id, const std::string& session, const std::string& id,
            int quantity) {
    const json items = json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", quantity}, {"price", 1111}}});
    const json sale = {{"id", id},          {"items", items},           {"subtotal", 1111 * quantity},
                       {"discount", 0},     {"total", 1111 * quantity}, {"paymentMethod", "cash"},
                       {"clientNumber", 1}, {"cashierName", "x"},       {"cashierId", cashier_id},
                       {"businessDate", kDay},
                       {"sessionId", session}};
    const json till = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                       {"clientCarts", json::object()}, {"updatedAt", "t"}};
    ok("sales_finalize_register_checkout", {{"payload", {{"sale", sale}, {"session", till}, {"authToken", token}}}});
  }
  std::string start(const std::string& token) {
    return ok("session_start", {{"registerId", "x"}, {"businessDate", kDay}, {"authToken", token}})["id"];
  }
  json finalize(double carried) {
    const json draft = ok("closure_draft_get", {{"businessDate", kDay}, {"authToken", manager_}});
    return ok("closure_finalize", {{"closureId", "c1"}, {"businessDate", kDay}, {"note", "écart de la reprise"},
                                   {"registers", json::array({{{"registerId", draft["registers"][0]["registerId"]},
                                                               {"carried", carried}}})},
                                   {"authToken", manager_}});
  }
  double safe() {
    for (const json& l : ok("cash_locations_list", {{"authToken", manager_}}))
      if (l["id"] == "safe-main") return l["balance"].get<double>();
    return 0;
  }
  std::string cashier_, manager_, cashier_id_, manager_id_;
};

TEST_P(TakeoverCount, TheManagersCountReachesTheDay) {
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "x"}, {"userName", "x"}, {"openingFloat", 0},
                             {"businessDate", kDay}, {"authToken", cashier_}});
  sell(cashier_, cashier_id_, start(cashier_), "s-1", 5);
  // The manager signs in on the same till: the cashier's session ends
  // uncounted, and the manager counts the whole drawer 5 short.
  const std::string counted_by_manager = start(manager_);
  const json ended = ok("session_end", {{"sessionId", counted_by_manager}, {"actualCash", 5550},
                                        {"note", "reprise de la caisse"}, {"authToken", manager_}});
  EXPECT_EQ(ended["variance"], -5);

  const json draft = ok("closure_draft_get", {{"businessDate", kDay}, {"authToken", manager_}});
  const json& line = draft["registers"][0];
  EXPECT_EQ(line["counted"], 5550);
  EXPECT_EQ(line["variance"], -5);
  EXPECT_EQ(line["countedAssumed"], false);
  EXPECT_EQ(line["verified"], true);
  const json sealed = finalize(5000);
  EXPECT_EQ(sealed["registers"][0]["counted"], 5550);
  EXPECT_EQ(sealed["registers"][0]["variance"], -5);
  EXPECT_EQ(sealed["registers"][0]["countedAssumed"], false);
  EXPECT_EQ(safe(), 550);
  EXPECT_EQ(ok("closure_get", {{"businessDate", kDay}, {"authToken", manager_}}), sealed);
}

TEST_P(TakeoverCount, ADrawerNobodyCountedIsSealedUncounted) {
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "x"}, {"userName", "x"}, {"openingFloat", 0},
                             {"businessDate", kDay}, {"authToken", cashier_}});
  sell(cashier_, cashier_id_, start(cashier_), "s-1", 5);
  const json draft = ok("closure_draft_get", {{"businessDate", kDay}, {"authToken", manager_}});
  EXPECT_EQ(draft["registers"][0]["countedAssumed"], true);
  const json sealed = finalize(0);
  EXPECT_EQ(sealed["registers"][0]["countedAssumed"], true);
  EXPECT_EQ(sealed["registers"][0]["verified"], false);
}

KR_BOTH_DIALECTS(TakeoverCount);

}  // namespace
}  // namespace kr::test
