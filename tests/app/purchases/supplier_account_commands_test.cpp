// Returns, supplier payments and credit through the dispatcher on a bound
// PC: the session's user is the one stored, cash goes through this PC's
// register whatever the window sent, the events of a return, and no
// writer runs without a session that may see purchases.
#include <gtest/gtest.h>

#include <mutex>

#include "app/tills/window_bindings.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Each test starts from a purchase that SetUp posts through purchase_create on seeded rows, then
// sends further commands and reads the answer, the tables and the published events. The payload
// builders fill in a foreign user and register on purpose, so a stored "x" or "elsewhere" would
// show that a command believed its caller. Events gather in a list shared through a mutex, which
// SetUp empties last so that tests see only their own.
class SupplierAccountCommands : public TillsFixture {
 protected:
  // The order matters: the base fixture first, then the token and the bound register, since the
  // seeded shift and session carry that register's id and the purchase needs the token.
  void SetUp() override {
    TillsFixture::SetUp();
    events_.subscribe([this](const std::string& e, const std::string& payload) {
      std::lock_guard l(m_);
      seen_.push_back(e + " " + payload);
    });
    token_ = manager();  // "manager-1", "Admin"
    reg_ = app::tills::require_bound_register(app_, "main");
    // Stock starts at 0, so the 10 units a return can draw on all come from the purchase below.
    exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 0, 0, 5)");
    exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', '" + reg_ + "', '2024-05-01', 'c1', 'Cléa', 't', 'open')");
    // The drawer starts at 0 expected cash, which lets a test read the sum of its cash movements
    // straight from expected_cash.
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'c1', 'Cléa', '" + reg_ + "', '2024-05-01', 't', 'active', "
         "0, 0)");
    // The total follows from the lines: 10 x 10 = 100, less the discount of 10 is 90, plus 19 %
    // tax (17.10) is 107.10. Each unit therefore costs 9 net, the figure the return test relies
    // on.
    const CallResult posted =
        call("purchase_create", {{"terms", {{"tax_rate", 19}}},
                                 {"supplierId", "s1"},
                                 {"items", {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 10}}}},
                                 {"total", 107.1},
                                 {"discount", 10},
                                 {"documentDate", "2024-05-01"},
                                 {"authToken", token_}});
    ASSERT_TRUE(posted.ok) << posted.body;
    purchase_ = nlohmann::json::parse(posted.body)["id"];
    // The purchase may have published events of its own; they are dropped here under the same lock
    // the subscriber takes.
    std::lock_guard l(m_);
    seen_.clear();
  }
  // The unit cost of 7 differs from the purchase's net 9, so the total of a return shows which of
  // the two was used.
  nlohmann::json a_return() const {
    return {{"terms", {{"payment_method", "cash"}, {"register_id", "elsewhere"}, {"business_date", "2024-05-01"}}},
            {"refundAmount", 20},
            {"supplierId", "s1"},
            {"items", {{{"productId", "p1"}, {"quantity", 3}, {"unitCost", 7}}}},
            {"sourcePurchaseId", purchase_},
            {"actorId", "x"},
            {"actorName", "Someone else"},
            {"authToken", token_}};
  }
  // Only the amount and the method vary; the method decides whether a test expects the drawer to
  // move.
  nlohmann::json a_payment(double amount, const std::string& method) const {
    return {{"supplierId", "s1"},   {"amount", amount},          {"method", method},
            {"userId", "x"},        {"userName", "Someone else"}, {"registerId", "elsewhere"},
            {"businessDate", "2024-05-01"}, {"authToken", token_}};
  }
  double real(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  // Returns a copy made under the lock, so a caller can compare it without holding the mutex.
  std::vector<std::string> seen() {
    std::lock_guard l(m_);
    return seen_;
  }

  std::string token_, reg_, purchase_;
  std::mutex m_;
  std::vector<std::string> seen_;
};

TEST_F(SupplierAccountCommands, TheSessionUserReturnsAndPaysThroughThisRegister) {
  // The return screen sends no day: the refund takes the register's open one.
  nlohmann::json undated = a_return();
  undated["terms"].erase("business_date");
  const CallResult r = call("purchase_return_create", undated);
  ASSERT_TRUE(r.ok) << r.body;
  const auto j = nlohmann::json::parse(r.body);
  EXPECT_EQ(j["user_id"], "manager-1");
  EXPECT_EQ(j["user_name"], "Admin");
  // Priced from the source purchase, not from the 7 sent: 3 x 9 = 27, plus 19 % tax is 32.13. At 7
  // it would have been 24.99.
  EXPECT_EQ(j["total"], 32.13);
  const std::string id = j["id"];
  EXPECT_EQ(seen(), std::vector<std::string>{"inventory-update null"});
  // The movement's id is built from the return's id, and its amount is the refund of 20, not the
  // return's total of 32.13.
  EXPECT_EQ(real("SELECT COUNT(*) FROM cash_movements WHERE id = 'purchase-cash-" + id + "' AND register_id = '" +
                 reg_ + "' AND session_id = 'ws1' AND type = 'add' AND amount = 20"),
            1);
  EXPECT_EQ(real("SELECT COUNT(*) FROM domain_events WHERE entity_id = '" + id +
                 "' AND actor_id = 'manager-1' AND ((domain = 'purchases' AND action = 'returned') OR "
                 "(domain = 'stock' AND action = 'changed'))"),
            2);

  const CallResult paid = call("supplier_payment_create", a_payment(15, "cash"));
  ASSERT_TRUE(paid.ok) << paid.body;
  const auto p = nlohmann::json::parse(paid.body)["payment"];
  EXPECT_EQ(p["allocations"], nlohmann::json::array());
  EXPECT_EQ(p["userId"], "manager-1");
  EXPECT_EQ(p["sessionId"], "ws1");
  EXPECT_EQ(real("SELECT COUNT(*) FROM cash_movements WHERE type = 'remove' AND register_id = '" + reg_ + "'"), 1);
  // 0 at opening, plus the refund of 20, less the payment of 15, leaves 5.
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 5, 1e-9);

  const CallResult credit = call("supplier_credit_available", {{"supplierId", "s1"}, {"authToken", token_}});
  ASSERT_TRUE(credit.ok) << credit.body;
  // The body is compared as raw text, so the number's written form counts too.
  EXPECT_EQ(credit.body, "0.0");
  const CallResult wired = call("supplier_payment_create", a_payment(40, "transfer"));
  ASSERT_TRUE(wired.ok) << wired.body;
  const CallResult listed = call("supplier_payments_list", {{"supplierId", "s1"}, {"authToken", token_}});
  ASSERT_TRUE(listed.ok) << listed.body;
  // The cash payment of 15 and the transfer of 40; the refund received with the return is not
  // listed as a payment.
  EXPECT_EQ(nlohmann::json::parse(listed.body).size(), 2u);
}

// The return screen sends no day, so the refund's day is the register's at
// each try: a try sent again after its reply was lost, once the drawer's
// shift had closed and the next one opened, is still the return already made.
TEST_F(SupplierAccountCommands, AReturnSentAgainAfterTheShiftChangedIsTheOneMade) {
  nlohmann::json undated = a_return();
  undated["terms"].erase("business_date");
  // Without a refund the return needs no cash movement, which keeps this test to the request id
  // and the day.
  undated["refundAmount"] = 0;
  undated["requestId"] = "req-return-1";
  const CallResult first = call("purchase_return_create", undated);
  ASSERT_TRUE(first.ok) << first.body;
  exec("UPDATE work_sessions SET status = 'closed' WHERE id = 'ws1'");
  exec("UPDATE shifts SET status = 'closed', closed_at = 'u' WHERE id = 'sh1'");
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', '" + reg_ + "', '2024-05-02', 'c1', 'Cléa', 'u2', 'open')");
  // The same body and request id as the first try, while the register's open day has moved from
  // 2024-05-01 to 2024-05-02.
  const CallResult again = call("purchase_return_create", undated);
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(nlohmann::json::parse(again.body)["id"], nlohmann::json::parse(first.body)["id"]);
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_returns"), 1);
  // A try naming its own day is keyed by that day: another day is another write.
  nlohmann::json dated = a_return();
  dated["refundAmount"] = 0;
  dated["requestId"] = "req-return-2";
  dated["terms"]["business_date"] = "2024-05-02";
  ASSERT_TRUE(call("purchase_return_create", dated).ok);
  dated["terms"]["business_date"] = "2024-05-01";
  EXPECT_EQ(call("purchase_return_create", dated).body, "Identifiant de requête déjà utilisé");
  // One return from each request id; the refused try added none.
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_returns"), 2);
}

TEST_F(SupplierAccountCommands, NoWriterRunsWithoutASessionThatMaySeePurchases) {
  // The permission is taken away before cashier() gives its token; the manager keeps it.
  exec("UPDATE users SET permissions = '{\"canViewPurchases\":false}' WHERE role <> 'manager'");
  const std::string cashier_token = cashier();
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"purchase_return_create", a_return(), "Retour fournisseur refusé"},
      {"supplier_payment_create", a_payment(10, "transfer"), "Règlement fournisseur refusé"},
      {"supplier_payment_allocate", {{"paymentId", "vfp-1"}, {"purchaseId", purchase_}, {"amount", 1}},
       "Règlement fournisseur refusé"},
      {"supplier_credit_apply",
       {{"supplierId", "s1"}, {"purchaseId", purchase_}, {"amount", 1}, {"userId", "x"}},
       "Affectation du crédit fournisseur refusée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    nlohmann::json args = c.args;
    // Two of the cases carry no token to begin with; erasing an absent key does nothing.
    args.erase("authToken");
    // A missing session gets one common answer, whereas a session lacking the permission gets the
    // command's own refusal.
    EXPECT_EQ(call(c.command, args).body, "Authentification requise");
    args["authToken"] = cashier_token;
    const CallResult r = call(c.command, args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, c.refusal);
  }
  // SetUp posts only a purchase, so a row in any of these tables would come from a refused call.
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_returns"), 0);
  EXPECT_EQ(real("SELECT COUNT(*) FROM supplier_payments"), 0);
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_credit_allocations"), 0);
  EXPECT_TRUE(seen().empty());
}

}  // namespace
}  // namespace kr::test
