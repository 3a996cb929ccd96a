// Refunds sent by a phone, possibly again: each line is refunded once, and
// a refund with nothing left is answered as already done, on both dialects.
#include <gtest/gtest.h>

#include "db/sales/phone_intake.h"
#include "db/sales/phone_refund.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sale_store.h"
#include "tests/db/sales/open_till_fixture.h"

namespace kr::test {
namespace {

class PhoneRefund : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_day(1000, 1000);
    add_product("A", 10);
    add_product("B", 10);
    sales::Sale s = day_sale("s1", "card");
    for (const char* id : {"A", "B"}) {
      sales::SaleItem it;
      it.id = id;
      it.name = id;
      it.quantity = 1;
      it.price = 50;
      s.items.push_back(it);
    }
    s.subtotal = s.total = 100;
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
  sales::PhoneRefundResult send(std::vector<std::string> ids, const std::string& sale = "s1",
                                 std::optional<std::string> attempt = std::nullopt) {
    return sales::intake_phone_refund(db(), sale, ids, "r1", "2024-05-01T12:00:00.000Z", "u1", "Ana", "Retour client",
                                      attempt);
  }
};

// With the phone's id, the same refund sent again is already done, but lines
// another till refunded are refused: the phone paid them back a second time,
// and the shop booked only the first.
TEST_P(PhoneRefund, ThePhonesIdTellsItsOwnRefundFromAnothersOne) {
  const auto first = send({"A"}, "s1", "refund-1");
  ASSERT_TRUE(first.refund);
  EXPECT_TRUE(send({"A"}, "s1", "refund-1").alreadyDone);
  // Refunded at the counter, then on the phone under its own id.
  EXPECT_EQ(error_text([&] { send({"A"}, "s1", "refund-2"); }), "kr:refund.already-refunded");
  EXPECT_EQ(error_text([&] { send({"A", "B"}, "s1", "refund-3"); }), "kr:refund.already-refunded");
  EXPECT_EQ(error_text([&] { send({"A"}, "other", "refund-1"); }), "Sale not found");
  // The whole sale asked for, part of it refunded elsewhere.
  EXPECT_EQ(error_text([&] { send({}, "s1", "refund-6"); }), "kr:refund.already-refunded");
  const auto rest = send({"B"}, "s1", "refund-4");
  ASSERT_TRUE(rest.refund);
  EXPECT_EQ(error_text([&] { send({}, "s1", "refund-5"); }), "kr:refund.already-refunded");
  EXPECT_TRUE(send({}, "s1", "refund-4").alreadyDone);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 2);
  EXPECT_DOUBLE_EQ(stock("A"), 11);
  EXPECT_DOUBLE_EQ(stock("B"), 11);
  EXPECT_EQ(sales::refusal_code_for("kr:refund.already-refunded"), "refused");
}

// The phone's refund read the sale before another till took A back: once it
// holds the sale, the refund under the phone's id refuses rather than pay B
// alone and leave the phone's cash for A unbooked.
TEST_P(PhoneRefund, ALineTakenBackAfterThePhonesReadIsRefused) {
  send({"A"});
  for (const auto& ids : {std::vector<std::string>{"A", "B"}, std::vector<std::string>{}}) {
    const sales::RefundRequest req{"s1", "r1", "2024-05-01T12:00:00.000Z", "u1", "Ana", "Retour client",
                                   std::string("refund-9"), true, true};
    EXPECT_EQ(error_text([&] {
                if (ids.empty()) sales::sale_refund_post(db(), req);
                else sales::sale_refund_items_post(db(), req, ids);
              }),
              "kr:refund.already-refunded");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 1);
  EXPECT_DOUBLE_EQ(stock("B"), 10);
}

TEST_P(PhoneRefund, EachLineOnceThenAlreadyDone) {
  const auto first = send({"A"});
  ASSERT_FALSE(first.alreadyDone);
  ASSERT_TRUE(first.refund);
  EXPECT_DOUBLE_EQ(first.refund->amount, 50);

  // A again with B: only B is refunded.
  const auto second = send({"A", "B"});
  ASSERT_FALSE(second.alreadyDone);
  ASSERT_EQ(second.refund->document.lines.size(), 1u);
  EXPECT_EQ(second.refund->document.lines[0].productId, "B");
  EXPECT_TRUE(second.sale.fullyRefunded.value_or(false));

  for (const auto& ids : {std::vector<std::string>{"B"}, std::vector<std::string>{}}) {
    const auto again = send(ids);
    EXPECT_TRUE(again.alreadyDone);
    EXPECT_FALSE(again.refund);
    EXPECT_EQ(again.sale, second.sale);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 2);
  EXPECT_DOUBLE_EQ(stock("A"), 11);
  EXPECT_DOUBLE_EQ(stock("B"), 11);
}

TEST_P(PhoneRefund, NoLinesMeansTheWholeSale) {
  const auto out = send({});
  ASSERT_TRUE(out.refund);
  EXPECT_DOUBLE_EQ(out.refund->amount, 100);
  EXPECT_TRUE(send({"A"}).alreadyDone);
  EXPECT_EQ(error_text([&] { send({}, "nope"); }), "Sale not found");
  EXPECT_EQ(sales::refusal_code_for("Sale not found"), "not-found");
}

// A phone's register on the PC takes its sales without a drawer session; a
// cash refund sent for one leaves that register's open day all the same,
// once, and touches no other register's session.
TEST_P(PhoneRefund, CashOfAPhonesRegisterWithoutSession) {
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh-ph', 'r-phone', '2024-05-01', 'u1', 'Ana', 't', 'open')");
  sales::Sale s = day_sale("s-ph", "cash");
  s.registerId = "r-phone";
  s.shiftId = "sh-ph";
  s.sessionId.reset();
  sales::SaleItem it;
  it.id = "A";
  it.name = "A";
  it.quantity = 1;
  it.price = 40;
  s.items.push_back(it);
  s.subtotal = s.total = 40;
  db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  const auto refund = [&] {
    return sales::intake_phone_refund(db(), "s-ph", {}, "r-phone", "2024-05-01T12:00:00.000Z", "u2", "Samir", "Retour client");
  };
  const double before = real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'");
  const auto out = refund();
  ASSERT_TRUE(out.refund);
  EXPECT_DOUBLE_EQ(out.refund->amount, 40);
  EXPECT_TRUE(refund().alreadyDone);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'return' AND source_id = 's-ph' AND register_id = "
                  "'r-phone' AND shift_id = 'sh-ph' AND session_id IS NULL AND user_name = 'Samir' AND amount = 40"),
            1);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), before);
}

KR_BOTH_DIALECTS(PhoneRefund);

}  // namespace
}  // namespace kr::test
