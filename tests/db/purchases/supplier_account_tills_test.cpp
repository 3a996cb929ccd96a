// Two tills settling with one supplier in one database at once:
// one invoice's returnable rest is never returned twice, returns, payments
// and credit of one supplier never deadlock, and a cash payment racing a
// pay-out from the same drawer never takes more than the drawer holds.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "db/cash/cash_operations.h"
#include "db/open/open_database.h"
#include "tests/db/purchases/supplier_account_fixture.h"

namespace kr::test {
namespace {

class SupplierAccountTillsTest : public SupplierAccountTest {
 protected:
  // Another till's handle: a second PostgreSQL client, or a second
  // connection to the same SQLite file.
  std::unique_ptr<db::DbState> second_till() {
    const db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                               : db::DatabaseTarget(db::PostgresTarget{pg_url()});
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
  // Runs both at once; the texts of their failures, "" when none.
  static std::pair<std::string, std::string> race(const std::function<void()>& one, const std::function<void()>& two) {
    std::barrier start(2);
    std::string e1, e2;
    auto run = [&](const std::function<void()>& fn, std::string* error) {
      start.arrive_and_wait();
      *error = error_text(fn);
      if (*error == "<no error>") error->clear();
    };
    std::thread t1(run, one, &e1);
    std::thread t2(run, two, &e2);
    t1.join();
    t2.join();
    return {e1, e2};
  }
};

TEST_P(SupplierAccountTillsTest, TwoReturnsOfMostOfOneInvoice) {
  const std::string a = invoice("p1", 10, 5, "2024-05-01");
  auto other = second_till();
  const auto [e1, e2] = race([&] { purchases::purchase_return_post(db(), return_of(a, "p1", 6)); },
                             [&] { purchases::purchase_return_post(*other, return_of(a, "p1", 6)); });
  EXPECT_EQ(e1 + e2, "Quantité supérieure au reliquat retournable de la facture");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_returns"), 1);
  EXPECT_NEAR(stock("p1"), 4, 1e-9);
}

TEST_P(SupplierAccountTillsTest, ReturnsPaymentsAndCreditOfOneSupplierNeverDeadlock) {
  exec("UPDATE contacts SET balance = 1000 WHERE id = 's1'");  // paid ahead: credit to use
  opening_["s1"] = 1000;
  const std::string a = invoice("p1", 100, 20, "2024-05-01");
  const std::string b = invoice("p2", 100, 20, "2024-05-02");
  auto other = second_till();
  constexpr int kRounds = 12;
  const auto [e1, e2] = race(
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          purchases::purchase_return_post(db(), return_of(a, "p1", 1, 5));
          purchases::supplier_payment_post(db(), payment(5));
          purchases::supplier_credit_apply_post(db(), "s1", a, 1, "u1");
        }
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          auto to_b = payment(5);
          to_b.purchase_id = b;
          purchases::supplier_payment_post(*other, to_b);
          purchases::supplier_credit_apply_post(*other, "s1", b, 1, "u2");
          purchases::purchase_return_post(*other, return_of(b, "p2", 1));
        }
      });
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_returns"), 2 * kRounds);
  EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_payments"), 2 * kRounds);
  EXPECT_NEAR(real("SELECT SUM(amount) FROM purchase_credit_allocations"), 2 * kRounds, 1e-9);
}

// Two tills placing the rests of two payments on one invoice at once, or
// credit on two invoices: together they never place more than is open.
TEST_P(SupplierAccountTillsTest, TwoTillsNeverPlaceMoreThanAnInvoiceHasOpen) {
  exec("UPDATE contacts SET balance = -200 WHERE id = 's1'");  // owed before any invoice
  opening_["s1"] = -200;
  const std::string p1 = purchases::supplier_payment_post(db(), payment(100)).payment.id;
  const std::string p2 = purchases::supplier_payment_post(db(), payment(100)).payment.id;
  const std::string a = invoice("p1", 3, 5, "2024-05-01");  // 15 open
  auto other = second_till();
  int placed1 = 0, placed2 = 0;
  const auto place = [&](db::DbState& d, const std::string& paid, int& placed) {
    for (int i = 0; i < 10; ++i) {
      const std::string e = error_text([&] { purchases::supplier_payment_allocate_post(d, paid, a, 1); });
      if (e == "<no error>") ++placed;
      else EXPECT_EQ(e, "Le règlement dépasse le solde de cette facture");
    }
  };
  const auto [e1, e2] = race([&] { place(db(), p1, placed1); }, [&] { place(*other, p2, placed2); });
  EXPECT_EQ(e1 + e2, "");
  EXPECT_EQ(placed1 + placed2, 15);
  EXPECT_NEAR(real("SELECT SUM(amount) FROM purchase_payment_allocations WHERE purchase_id = '" + a + "'"), 15, 1e-9);

  // Credit set against two invoices at once never takes more than there is.
  add_supplier("s2", 40, "Avance");
  const std::string x = invoice("p1", 10, 10, "2024-05-01", 0, 0, "s2");
  const std::string y = invoice("p2", 10, 10, "2024-05-01", 0, 0, "s2");  // 40 of credit
  int applied1 = 0, applied2 = 0;
  const auto apply = [&](db::DbState& d, const std::string& on, int& applied) {
    for (int i = 0; i < 30; ++i) {
      const std::string e = error_text([&] { purchases::supplier_credit_apply_post(d, "s2", on, 1, "u1"); });
      if (e == "<no error>") ++applied;
      else EXPECT_EQ(e, "Crédit disponible ou solde de facture insuffisant");
    }
  };
  const auto [c1, c2] = race([&] { apply(db(), x, applied1); }, [&] { apply(*other, y, applied2); });
  EXPECT_EQ(c1 + c2, "");
  EXPECT_EQ(applied1 + applied2, 40);
  EXPECT_EQ(purchases::supplier_credit_get(db(), "s2"), 0);
}

TEST_P(SupplierAccountTillsTest, ACashPaymentRacingAPayOutNeverOverdraws) {
  invoice("p1", 10, 10, "2024-05-01");
  auto other = second_till();
  cash::CashMovement out;
  out.id = "payout-1";
  out.type = "remove";
  out.amount = 70;
  out.registerId = "r1";
  out.userId = "u1";
  out.userName = "Ana";
  const auto [e1, e2] = race([&] { purchases::supplier_payment_post(db(), payment(70, "cash")); },
                             [&] { cash::cash_manual_post(*other, out); });
  EXPECT_EQ(e1 + e2, "Opération refusée, voir le responsable");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = 'remove'"), 1);
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 30, 1e-9);
}

KR_BOTH_DIALECTS(SupplierAccountTillsTest);

}  // namespace
}  // namespace kr::test
