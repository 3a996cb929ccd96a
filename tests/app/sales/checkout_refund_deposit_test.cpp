// The register checkout's money paid back over the counter and deposits
// taken on a credit sale, through the dispatcher: a direct return needs the
// refund right and a valid reason, which its cash note carries; a deposit
// is read from the payload and booked with the sale.
#include <gtest/gtest.h>

#include "app/tills/window_bindings.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

class CheckoutMoneyBack : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    token_ = login("6829");  // the built-in manager, "manager-1"
    reg_ = app::tills::require_bound_register(app_, "main");
    db_->run([&](db::Connection& c) {
      c.execute("INSERT INTO products (id, name, stock, cost) VALUES ('p1', 'Article 1', 3, 9)");
      c.execute("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {reg_});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                "status, opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', ?1, '2024-05-01', 't', "
                "'active', 100, 100)",
                {reg_});
    });
  }
  // One line of p1 at 10: quantity -1 is a direct return of 10.
  nlohmann::json payload(const std::string& id, double quantity, const std::string& token) {
    const double total = 10 * quantity;
    nlohmann::json sale = {{"id", id},
                           {"items", {{{"id", "p1"}, {"name", "Article 1"}, {"quantity", quantity}, {"price", 10}}}},
                           {"subtotal", total},
                           {"discount", 0},
                           {"total", total},
                           {"paymentMethod", "cash"},
                           {"clientNumber", 2},
                           {"cashierName", "x"},
                           {"cashierId", "manager-1"},
                           {"businessDate", "2024-05-01"},
                           {"sessionId", "ws1"}};
    nlohmann::json session = {{"registerId", "r"}, {"activeClient", 2}, {"discount", 0},
                              {"clientCarts", nlohmann::json::object()}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token}}}};
  }
  std::string text(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.text(0); }); });
  }
  double real(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  std::string token_, reg_;
};

// A fixed discount on money given back lowers the refund, and one of 0
// leaves it whole.
TEST_F(CheckoutMoneyBack, FixedDiscountOnADirectReturn) {
  struct Case {
    double discount, total;
  };
  const Case cases[] = {{0, -100}, {30, -70}};
  int n = 0;
  for (const Case& c : cases) {
    nlohmann::json p = payload("ret-fixed-" + std::to_string(++n), -10, token_);
    p["payload"]["sale"]["discountType"] = "fixed";
    p["payload"]["sale"]["discount"] = c.discount;
    p["payload"]["sale"]["total"] = c.total;
    const CallResult r = call("sales_finalize_register_checkout", p);
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_DOUBLE_EQ(r.json()["total"].get<double>(), c.total);
  }
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 100 - 100 - 70);
}

TEST_F(CheckoutMoneyBack, DirectReturnNeedsTheRightAndAValidReason) {
  // Checked before the session's owner: the cashier has no drawer here.
  EXPECT_EQ(call("sales_finalize_register_checkout", payload("ret-1", -1, cashier())).body, "kr:permission.refunds");
  nlohmann::json short_reason = payload("ret-1", -1, token_);
  short_reason["payload"]["refundReason"] = " ab ";
  EXPECT_EQ(call("sales_finalize_register_checkout", short_reason).body, "kr:refund.reason-too-short");
  // A sale is no refund: the cashier gets as far as the drawer's owner.
  EXPECT_EQ(call("sales_finalize_register_checkout", payload("s-1", 1, cashier())).body, "kr:session.not-yours");
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM sales"), 0);

  nlohmann::json with_reason = payload("ret-1", -1, token_);
  with_reason["payload"]["refundReason"] = " Cassé ";
  const CallResult r = call("sales_finalize_register_checkout", with_reason);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(text("SELECT note FROM cash_movements WHERE id = 'cash-for-ret-1' AND type = 'return'"),
            R"(kr:note.direct-refund {"client":2,"reason":"Cassé"})");
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 90);
  const CallResult bare = call("sales_finalize_register_checkout", payload("ret-2", -1, token_));
  ASSERT_TRUE(bare.ok) << bare.body;
  EXPECT_EQ(text("SELECT note FROM cash_movements WHERE id = 'cash-for-ret-2'"),
            R"(kr:note.direct-refund {"client":2})");
}

TEST_F(CheckoutMoneyBack, DepositFromThePayload) {
  nlohmann::json p = payload("cr-1", 3, token_);
  p["payload"]["sale"]["paymentMethod"] = "credit";
  p["payload"]["sale"]["clientId"] = "c1";
  p["payload"]["deposit"] = 12.5;
  const CallResult r = call("sales_finalize_register_checkout", p);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -17.5);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-deposit-cr-1'"), 12.5);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 112.5);
  ASSERT_TRUE(call("sales_finalize_register_checkout", p).ok);
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM cash_movements"), 1);
  p["payload"]["deposit"] = "douze";
  EXPECT_EQ(call("sales_finalize_register_checkout", p).body.rfind("invalid args `payload`", 0), 0u);
}

}  // namespace
}  // namespace kr::test
