// sales_put_on_account through the dispatcher: the caller's session and
// rights come first, then the writer's refusals and its reply.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Turns a cash sale of 50 into a credit sale for customer c1 through sales_put_on_account. SetUp
// writes the shift, the work session, the customer with a zero balance and the sale that the
// command works on. args() gives a valid request whose token, received amount and sale id can be
// varied. The refusals are tried first because the accepted call changes the payment method of s1,
// after which the same sale is refused.
class PutOnAccountCommand : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', 'r1', '2024-05-01', 'u1', 'Ana', 't', 'open')");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash, sales_total) VALUES ('ws1', 'u1', 'Ana', 'r1', '2024-05-01', 't', 'active', "
         "0, 50, 50)");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, discount, total, payment_method, client_number, "
         "cashier_name, cashier_id, register_id, business_date, session_id, shift_id) VALUES ('s1', 't', '[]', 50, 0, "
         "50, 'cash', 1, 'Ana', 'u1', 'r1', '2024-05-01', 'ws1', 'sh1')");
  }
  nlohmann::json args(const std::string& token, double received = 0, const std::string& sale = "s1") {
    return {{"saleId", sale}, {"customerId", "c1"}, {"received", received}, {"creditLimitOverride", false},
            {"authToken", token}};
  }
};

TEST_F(PutOnAccountCommand, RefusalsThenTheCreditSale) {
  const std::string token = manager();
  EXPECT_EQ(call("sales_put_on_account", args("nope")).body, "Session expirée ou invalide");
  // No sale s9 is seeded, so a valid session gets as far as the sale lookup.
  EXPECT_EQ(call("sales_put_on_account", args(token, 0, "s9")).body, "kr:sale.not-found");
  // 60 received is more than the total of 50; the error carries that total as JSON after its code.
  EXPECT_EQ(call("sales_put_on_account", args(token, 60)).body, R"(kr:on-account.received-over-total {"total":50.0})");
  nlohmann::json no_received = args(token);
  no_received.erase("received");
  EXPECT_FALSE(call("sales_put_on_account", no_received).ok);

  // 20 of the 50 is received, which is within the total. This call also needs s1 to be still a
  // cash sale, so it would fail if a refusal above had converted it.
  const CallResult r = call("sales_put_on_account", args(token, 20));
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["paymentMethod"], "credit");
  EXPECT_EQ(r.json()["clientId"], "c1");
  // s1 is now a credit sale, so a second attempt is refused even with nothing received.
  EXPECT_EQ(call("sales_put_on_account", args(token)).body, "kr:on-account.not-cash");
}

}  // namespace
}  // namespace kr::test
