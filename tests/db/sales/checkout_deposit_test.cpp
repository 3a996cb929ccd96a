// The deposit of a credit sale, booked in the checkout's own transaction on
// both dialects: the customer's balance, the drawer's movement and the
// session's expected cash move with the sale or not at all, and a replay
// books nothing again.
#include <gtest/gtest.h>

#include "db/sales/checkout_deposit.h"
#include "db/sales/sale_draft_json.h"
#include "db/sales/sale_post.h"
#include "tests/db/sales/open_till_fixture.h"

namespace kr::test {
namespace {

class CheckoutDeposit : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_day();
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 10)");
    add_product("A", 10, 0, 0, "service");
  }
  // A credit sale of 50 to Lina (who holds 10 of credit), checked out on r1.
  sales::Sale credit_sale(const std::string& id) {
    sales::Sale s = day_sale(id, "credit");
    s.clientId = "c1";
    sales::SaleItem it;
    it.id = "A";
    it.name = "Pose";
    it.quantity = 1;
    it.price = 50;
    s.items = {it};
    s.subtotal = s.total = 50;
    return s;
  }
  bool checkout(sales::Sale s, double deposit) {
    sales::CheckoutExtras extras;
    extras.till_state.registerId = "r1";
    extras.till_state.updatedAt = "t";
    extras.deposit = deposit;
    sales::check_checkout_deposit(s, deposit);
    return sales::checkout_post(db(), s, std::nullopt, extras);
  }
};

TEST_P(CheckoutDeposit, BookedWithTheSaleAndOnlyOnce) {
  EXPECT_FALSE(checkout(credit_sale("s1"), 25));
  // 10 − 50 + 25: the customer still owes 15.
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -15);
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-deposit-s1' AND type = 'add' AND "
                        "session_id = 'ws1' AND user_id = 'u1'"),
                   25);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 25);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms WHERE sale_id = 's1'"), 1);

  EXPECT_TRUE(checkout(credit_sale("s1"), 25));
  // Sent again saying another amount was taken: not the sale recorded, and
  // answered as done the drawer would hold 15 less than the till shows.
  for (const double other : {40.0, 0.0})
    EXPECT_EQ(error_text([&] { checkout(credit_sale("s1"), other); }), "kr:checkout.attempt-reused") << other;
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -15);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 25);
}

TEST_P(CheckoutDeposit, ARefusedDepositRefusesTheSale) {
  sales::Sale cash = credit_sale("s2");
  cash.paymentMethod = "cash";
  cash.clientId.reset();
  struct Case {
    const char* name;
    sales::Sale sale;
    double deposit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"more than owed", credit_sale("s1"), 40.02, R"(kr:credit.settle-too-much {"available":40.0})"},
      {"below 0", credit_sale("s1"), -1, "kr:checkout.bad-deposit"},
      {"not a number", credit_sale("s1"), std::nan(""), "kr:checkout.bad-deposit"},
      {"not on account", cash, 5, "kr:checkout.bad-deposit"},
      // Its movement would read as one of the system's own, out of the books.
      {"a sale id the books take for a system movement", credit_sale("s:1"), 5,
       "Cet identifiant de mouvement est déjà utilisé"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text([&] { checkout(k.sale, k.deposit); }), k.error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
    EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), 10);
  }
}

KR_BOTH_DIALECTS(CheckoutDeposit);

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// The two keys ride only on the object form: the array form keeps its ten
// elements.
TEST(CheckoutPayloadExtras, ReadFromTheObjectFormOnly) {
  const nlohmann::json sale = {{"items", nlohmann::json::array()}, {"subtotal", 0},     {"discount", 0},
                               {"total", 0},                       {"paymentMethod", "cash"}, {"clientNumber", 1},
                               {"cashierName", "A"},               {"cashierId", "u1"}};
  const nlohmann::json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                                  {"clientCarts", nlohmann::json::object()}, {"updatedAt", "t"}};
  nlohmann::json p = {{"sale", sale}, {"session", session}, {"authToken", "tok"}};
  EXPECT_FALSE(sales::read_checkout_payload_value(p).deposit);
  p["refundReason"] = "Cassé";
  p["deposit"] = 12.5;
  const auto read = sales::read_checkout_payload_value(p);
  EXPECT_EQ(read.refundReason, "Cassé");
  EXPECT_EQ(read.deposit, 12.5);
  p["deposit"] = "douze";
  EXPECT_EQ(error_text([&] { sales::read_checkout_payload_value(p); }),
            "invalid type: string \"douze\", expected f64");
  const nlohmann::json eleven = {sale, session, nullptr, nullptr, nullptr, nullptr, nullptr, "tok", false, false, 1};
  EXPECT_EQ(error_text([&] { sales::read_checkout_payload_value(eleven); }),
            "invalid length 11, expected fewer elements in array");
}

}  // namespace
}  // namespace kr::test
