// Money that moves a drawer moves it in whole cents: a pay-in, a pay-out, a
// transfer out of the drawer or a supplier paid in cash below half a cent
// would show as 0,00 while the drawer's expected cash moves, so it is
// refused and nothing is written; an amount with a fraction of a cent is
// booked as the cent it rounds to, in the movement, the document and the
// drawer alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/cash/cash_operations.h"
#include "db/cash/cash_transfers.h"
#include "tests/db/purchases/supplier_account_fixture.h"

namespace kr::test {
namespace {

class DrawerCentsTest : public SupplierAccountTest {
 protected:
  void SetUp() override {
    SupplierAccountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("INSERT INTO registers (id, name) VALUES ('r1', 'Caisse 1')");
    invoice("p1", 10, 10, "2024-05-01");  // 100 owed to s1
  }
  std::string drawer_rows() {
    return account_snapshot() + text("SELECT id, CAST(amount AS TEXT) FROM cash_transfers ORDER BY id");
  }
};

struct Kind {
  const char* name;
  const char* refusal;
  int sign;  // how the drawer moves
  std::function<void(db::DbState&, double)> post;
  const char* stored;  // the document's amount
};

cash::CashMovement manual(const std::string& type, double amount) {
  cash::CashMovement m;
  m.id = "mv-" + type;
  m.type = type;
  m.amount = amount;
  m.registerId = "r1";
  m.userId = "u1";
  m.userName = "Ana";
  return m;
}

const Kind kKinds[] = {
    {"pay-in", "Cash movement amount must be positive", 1,
     [](db::DbState& d, double a) {
       auto m = manual("add", a);
       cash::cash_manual_post(d, m);
     },
     "SELECT amount FROM cash_movements WHERE id = 'mv-add'"},
    {"pay-out", "Cash movement amount must be positive", -1,
     [](db::DbState& d, double a) {
       auto m = manual("remove", a);
       cash::cash_manual_post(d, m);
     },
     "SELECT amount FROM cash_movements WHERE id = 'mv-remove'"},
    {"transfer", "Le montant du transfert doit être positif", -1,
     [](db::DbState& d, double a) {
       cash::cash_transfer_post(d, {"tr-1", "r1", "safe-main", a, "u1", "Ana", "2024-05-01T10:00:00.000Z", {}, ""});
     },
     "SELECT amount FROM cash_transfers WHERE id = 'tr-1'"},
    {"supplier payment", "Payment amount must be positive", -1,
     [](db::DbState& d, double a) {
       purchases::SupplierPaymentInput in;
       in.supplier_id = "s1";
       in.amount = a;
       in.method = "cash";
       in.user_id = "u1";
       in.user_name = "Ana";
       in.register_id = "r1";
       in.business_date = "2024-05-01";
       in.request_id = "pay-1";
       purchases::supplier_payment_post(d, in);
     },
     "SELECT amount FROM supplier_payments"},
};

TEST_P(DrawerCentsTest, BelowHalfACentIsRefusedAndWritesNothing) {
  for (const Kind& k : kKinds) {
    for (double amount : {0.001, 0.004, 0.0049}) {
      const std::string before = drawer_rows();
      EXPECT_EQ(error_text([&] { k.post(db(), amount); }), k.refusal) << k.name << " " << amount;
      EXPECT_EQ(drawer_rows(), before) << k.name << " " << amount;
    }
  }
}

TEST_P(DrawerCentsTest, AFractionOfACentIsBookedAsItsCent) {
  double drawer = 100;
  for (const Kind& k : kKinds) {
    k.post(db(), 12.345);
    drawer += k.sign * 12.35;
    EXPECT_NEAR(real(k.stored), 12.35, 1e-9) << k.name;
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), drawer, 1e-9) << k.name;
    // Sent again, as after a lost reply: answered, not booked twice.
    k.post(db(), 12.345);
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), drawer, 1e-9) << k.name;
  }
  EXPECT_NEAR(real("SELECT amount FROM cash_movements WHERE source_id = 'tr-1'"), 12.35, 1e-9);
  EXPECT_NEAR(real("SELECT amount FROM cash_movements WHERE id = (SELECT cash_movement_id FROM supplier_payments)"),
              12.35, 1e-9);
  EXPECT_NEAR(balance(), -100 + 12.35, 1e-9);
}

// The cash handed over with a purchase, or given back with a return, is a
// supplier's payment too: taken on the cent, a part of one never reaches
// the drawer.
TEST_P(DrawerCentsTest, CashPaidWithAPurchaseOrARefundIsTakenOnTheCent) {
  const auto paid = [&](double amount) {
    auto in = example();
    in.terms.request_id = "req-" + std::to_string(amount);
    in.amount_paid = amount;
    return post(in).purchase.id;
  };
  const auto drawer = [&] { return real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"); };
  const std::string unpaid = paid(0.004);
  EXPECT_NEAR(drawer(), 100, 1e-9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE source_id = '" + unpaid + "'"), 0);
  EXPECT_EQ(real("SELECT amount_paid FROM purchase_receipts WHERE id = '" + unpaid + "'"), 0);
  const std::string part = paid(12.345);
  EXPECT_NEAR(real("SELECT amount_paid FROM purchase_receipts WHERE id = '" + part + "'"), 12.35, 1e-9);
  EXPECT_NEAR(drawer(), 100 - 12.35, 1e-9);

  for (const auto& [refund, back] : {std::pair{0.004, 0.0}, std::pair{2.345, 2.35}}) {
    const double before = drawer();
    purchases::purchase_return_post(db(), return_of(unpaid, "p1", 1, refund, "cash"));
    EXPECT_NEAR(drawer(), before + back, 1e-9) << refund;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_refund_details"), 1);
  EXPECT_NEAR(real("SELECT amount FROM purchase_refund_details"), 2.35, 1e-9);
}

KR_BOTH_DIALECTS(DrawerCentsTest);

}  // namespace
}  // namespace kr::test
