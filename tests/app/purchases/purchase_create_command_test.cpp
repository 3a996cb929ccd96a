// purchase_create through the dispatcher on a bound PC: the session's user
// posts, a cash payment leaves this PC's register, the reply's 19 keys, the
// events after the commit, the replay, and who may not post.
#include <gtest/gtest.h>

#include <mutex>

#include "app/tills/window_bindings.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Posts a supplier purchase through the dispatcher as a manager, on a register whose open drawer
// belongs to a cashier, and checks the reply, the cash booked, the recorded events and the window
// notifications. SetUp builds the drawer with 100 in it, and example() gives a complete, valid
// request that the tests send as it is or spoil in one place. Notifications are gathered by a
// subscriber in a list shared under a mutex.
class PurchaseCreateCommand : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    events_.subscribe([this](const std::string& e, const std::string& payload) {
      std::lock_guard l(m_);
      seen_.push_back(e + " " + payload);
    });
    token_ = manager();  // "manager-1", "Admin"
    // Read before the inserts below, which write this id into the shift, the float and the work
    // session so that all three belong to the bound register.
    reg_ = app::tills::require_bound_register(app_, "main");
    exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 0, 0, 5), ('p2', 'Lait', 0, 0, 3)");
    exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    exec("INSERT INTO purchase_drafts (id, updated_at) VALUES ('bc-1', 't')");
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', '" + reg_ + "', '2024-05-01', 'c1', 'Cléa', 't', 'open')");
    exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
         "business_date, session_id, shift_id) VALUES ('float', 'add', 100, 't', '', 'c1', 'Cléa', '" + reg_ +
         "', '2024-05-01', 'ws1', 'sh1')");
    // The drawer is a cashier's: the manager's payment is booked to her count.
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'c1', 'Cléa', '" + reg_ + "', '2024-05-01', 't', 'active', "
         "100, 100)");
  }
  // The total follows from the lines: 10 x 2.5 = 25 and 2 x 12 x 1 = 24 make 49, less the discount
  // of 4 is 45, plus 19 % tax is 53.55. The register "x" and the actor "x" are wrong on purpose:
  // the reply must carry the bound register and the session's user instead.
  nlohmann::json example() const {
    return {{"terms",
             {{"tax_rate", 19}, {"payment_method", "cash"}, {"register_id", "x"}, {"business_date", "2024-05-01"},
              {"request_id", "bc-1"}, {"wholesale_prices", {{"p1", 3.25}}}}},
            {"supplierId", "s1"},
            {"items",
             {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 2.5}},
              {{"productId", "p2"}, {"cases", 2}, {"unitsPerCase", 12}, {"unitCost", 1}}}},
            {"total", 53.55},
            {"discount", 4},
            {"amountPaid", 20},
            {"actorId", "x"},
            {"actorName", "Someone else"},
            {"authToken", token_}};
  }
  // Reads the first column of a one-row query as a double; the row counts go through it too.
  double real(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }

  // Returns a copy made under the lock, so a test compares a fixed list even if another event
  // arrives.
  std::vector<std::string> seen() {
    std::lock_guard l(m_);
    return seen_;
  }

  std::string token_, reg_;
  std::mutex m_;
  std::vector<std::string> seen_;
};

TEST_F(PurchaseCreateCommand, PostsAsTheSessionUserFromThisRegister) {
  const CallResult r = call("purchase_create", example());
  ASSERT_TRUE(r.ok) << r.body;
  // The ordered parser keeps the keys as they were sent. The plain one sorts them by name, and the
  // last key would then say nothing about the reply's order.
  const auto j = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys.size(), 20u);
  EXPECT_EQ(keys.back(), "version");
  EXPECT_EQ(j["version"], 0);
  EXPECT_EQ(j["terms"]["register_id"], reg_);
  EXPECT_EQ(j["terms"].size(), 14u);
  EXPECT_EQ(j["user_id"], "manager-1");
  EXPECT_EQ(j["user_name"], "Admin");
  // 20 paid out of 53.55 leaves 33.55 owed.
  EXPECT_EQ(j["status"], "partial");
  EXPECT_EQ(j["total"], 53.55);
  const std::string id = j["id"];
  EXPECT_EQ(seen(), std::vector<std::string>{"inventory-update null"});
  // The drawer's 100 less the 20 paid in cash.
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 80, 1e-9);
  // The movement's id is built from the purchase's. It names the manager as the one who paid, but
  // sits in the cashier's session.
  EXPECT_EQ(real("SELECT COUNT(*) FROM cash_movements WHERE id = 'purchase-cash-" + id +
                 "' AND user_id = 'manager-1' AND session_id = 'ws1' AND amount = 20"),
            1);
  EXPECT_EQ(real("SELECT COUNT(*) FROM domain_events WHERE entity_id = '" + id +
                 "' AND actor_id = 'manager-1' AND ((domain = 'purchases' AND action = 'created') OR "
                 "(domain = 'stock' AND action = 'changed'))"),
            2);

  // The same request_id again: the reply is the first purchase, with no second receipt and no
  // second 20 taken from the drawer.
  const CallResult again = call("purchase_create", example());
  ASSERT_TRUE(again.ok) << again.body;
  const auto k = nlohmann::json::parse(again.body);
  EXPECT_EQ(k["id"], id);
  // Counted in units, not cases: 2 cases of 12 give 24.
  EXPECT_EQ(k["returnable_quantities"], nlohmann::json({{"p1", 10.0}, {"p2", 24.0}}));
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_receipts"), 1);
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 80, 1e-9);
}

TEST_F(PurchaseCreateCommand, WhoMayNotPostAndWhatDoesNotRead) {
  // Each case spoils one thing in a valid request. An empty error means that only the start of the
  // message is compared.
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"no session", [](auto& a) { a.erase("authToken"); }, "Authentification requise"},
      {"a forged session", [](auto& a) { a["authToken"] = "x.y.z"; }, "Session expirée ou invalide"},
      {"total missing", [](auto& a) { a.erase("total"); },
       "invalid args `total` for command `purchase_create`: command purchase_create missing required key total"},
      {"total as text", [](auto& a) { a["total"] = "53.55"; }, ""},
      {"items not a list", [](auto& a) { a["items"] = nlohmann::json::object(); }, ""},
      {"method with a capital", [](auto& a) { a["terms"]["payment_method"] = "Cash"; },
       "Choisissez le mode de règlement de la réception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request per case, so one change does not carry into the next.
    nlohmann::json args = example();
    c.change(args);
    const CallResult r = call("purchase_create", args);
    EXPECT_FALSE(r.ok);
    if (c.error.empty()) EXPECT_TRUE(r.body.starts_with("invalid args `")) << r.body;
    else EXPECT_EQ(r.body, c.error);
  }
  // After all the refusals there is no receipt, the draft is still there and no window was told of
  // a change.
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_receipts"), 0);
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_drafts"), 1);
  EXPECT_TRUE(seen().empty());
}

TEST_F(PurchaseCreateCommand, AUserWithoutThePurchasesRightIsRefused) {
  // The right is withdrawn before the cashier's token is asked for; managers keep theirs.
  exec("UPDATE users SET permissions = '{\"canViewPurchases\":false}' WHERE role <> 'manager'");
  nlohmann::json args = example();
  args["authToken"] = cashier();
  const CallResult r = call("purchase_create", args);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Enregistrement de l'achat refusé");
}

}  // namespace
}  // namespace kr::test
