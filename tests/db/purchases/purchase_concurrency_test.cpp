// Two tills posting purchases into one PostgreSQL database at once: crossing
// product orders never deadlock, and one request id sent by both gives one
// purchase that both replies carry.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "db/open/open_database.h"
#include "db/purchase_orders/purchase_order_save.h"
#include "db/sales/sale_post.h"
#include "tests/db/purchases/purchase_fixture.h"

namespace kr::test {
namespace {

// Races two database handles, one per thread, against the same PostgreSQL data and checks the
// totals left behind. A test builds its second handle with second_till, starts both threads
// through a two-party barrier so neither gets a head start, joins them, and only then reads
// results through the fixture. Errors are carried out of the threads as strings, where an empty
// string means that till succeeded throughout. The expected figures are worked out from the
// quantities and prices in each input, so changing an input means recomputing the assertions.
class PurchaseTillsTest : public PurchaseTest {
 protected:
  // Opens a separate DbState on the fixture's database, so the two threads do not share one
  // handle. The caller owns it and must join the thread using other.get() before it goes out of
  // scope.
  std::unique_ptr<db::DbState> second_till() {
    const db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
  // One unit of a at 2 and one of b at 3, hence the total of 5. With 1 paid, 4 stays owed to s1.
  // Argument order becomes line order, which is what the callers reverse to make the tills cross.
  static purchases::PurchasePostInput two_lines(const std::string& a, const std::string& b) {
    purchases::PurchasePostInput in;
    in.supplier_id = "s1";
    in.lines = {{a, 1, 2, 0, 0, 0, std::nullopt, std::nullopt}, {b, 1, 3, 0, 0, 0, std::nullopt, std::nullopt}};
    in.total = 5;
    in.amount_paid = 1;
    in.terms.payment_method = "cheque";  // no register key: only the product rows order the tills
    return in;
  }
};

TEST_P(PurchaseTillsTest, CrossingProductOrdersNeverDeadlock) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  auto other = second_till();
  constexpr int kRounds = 15;
  std::barrier start(2);
  // An exception leaving a std::thread function ends the whole process, so Error is turned into
  // text that the main thread can assert on.
  auto till = [&](db::DbState* db, std::string a, std::string b, std::string* error) {
    start.arrive_and_wait();
    try {
      for (int i = 0; i < kRounds; ++i) purchases::purchase_post(*db, two_lines(a, b));
    } catch (const Error& e) {
      *error = e.what();
    }
  };
  std::string e1, e2;
  std::thread t1(till, &db(), "p1", "p2", &e1);
  // Reversed against t1: if rows were locked in line order, one till could hold p1 and wait for p2
  // while the other held p2 and waited for p1. PostgreSQL breaks such a cycle by aborting one
  // transaction.
  std::thread t2(till, other.get(), "p2", "p1", &e2);
  t1.join();
  t2.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  // Each purchase adds one unit of each product: 2 tills x 15 rounds = 30.
  EXPECT_EQ(stock("p1"), 2 * kRounds);
  EXPECT_EQ(stock("p2"), 2 * kRounds);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 2 * kRounds);
  // 30 purchases each leave 5 - 1 = 4 owed, and a debt to the supplier is negative: -120.
  EXPECT_NEAR(real("SELECT balance FROM contacts WHERE id = 's1'"), -4 * 2 * kRounds, 1e-9);
}

TEST_P(PurchaseTillsTest, OneRequestFromTwoTillsPostsOnce) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  auto other = second_till();
  std::barrier start(2);
  purchases::PurchasePostResult r1, r2;
  auto till = [&](db::DbState* db, purchases::PurchasePostResult* out) {
    start.arrive_and_wait();
    *out = purchases::purchase_post(*db, example());
  };
  std::thread t1(till, &db(), &r1);
  std::thread t2(till, other.get(), &r2);
  t1.join();
  t2.join();
  EXPECT_EQ(r1.purchase.id, r2.purchase.id);
  // Exactly one reply may be marked as replayed; equal flags would mean both tills posted or
  // neither did.
  EXPECT_NE(r1.replayed, r2.replayed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 1);
  // The drawer must be charged once as well, not only the receipt stored once.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id LIKE 'purchase-cash-%'"), 1);
}

TEST_P(PurchaseTillsTest, APurchasePaidInCashBesideASaleOfTheSameProduct) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  auto stocked = two_lines("p1", "p2");
  stocked.lines[0].quantity = 100;
  // 100 x 2 for p1 plus 1 x 3 for p2. The 100 units keep the sales below from running p1 out of
  // stock.
  stocked.total = 203;
  purchases::purchase_post(db(), stocked);
  auto other = second_till();
  constexpr int kRounds = 10;
  std::barrier start(2);
  std::string e1, e2;
  std::thread buyer([&] {
    start.arrive_and_wait();
    try {
      for (int i = 0; i < kRounds; ++i) {
        auto in = two_lines("p2", "p1");
        // Replaces the cheque of two_lines, so this purchase moves the drawer's cash as well as
        // the product rows, as the sale does.
        in.terms.payment_method = "cash";
        in.terms.register_id = "r1";
        in.terms.business_date = "2024-05-01";
        purchases::purchase_post(db(), in);
      }
    } catch (const Error& e) {
      e1 = e.what();
    }
  });
  std::thread seller([&] {
    start.arrive_and_wait();
    try {
      for (int i = 0; i < kRounds; ++i) {
        sales::Sale s = day_sale("sale-" + std::to_string(i));
        sales::SaleItem item;
        item.id = "p1";
        item.name = "Article p1";
        item.quantity = 1;
        item.price = 5;
        s.items = {item};
        s.subtotal = s.total = 5;
        cash::CashMovement m;
        m.id = "cash-for-" + s.id;
        m.type = "sale";
        m.amount = 5;
        m.timestamp = s.timestamp;
        m.registerId = s.registerId;
        m.businessDate = s.businessDate;
        m.sessionId = s.sessionId;
        m.sourceId = s.id;
        sales::sale_post(*other, s, m, false);
      }
    } catch (const Error& e) {
      e2 = e.what();
    }
  });
  buyer.join();
  seller.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  // Each round buys one p1 and sells one, so the opening 100 is unchanged.
  EXPECT_EQ(stock("p1"), 100 + kRounds - kRounds);
  // From 100 in the drawer, ten purchases pay out 1 each and ten sales bring in 5 each: 100 - 10 +
  // 50 = 140.
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 100 - kRounds + 5 * kRounds, 1e-9);
}

// Two tills receiving the same order at once: each sees what the other
// booked, so the order is never received beyond what it holds, and a
// cancellation beside a delivery leaves one of them standing.
TEST_P(PurchaseTillsTest, TwoTillsReceivingOneOrderNeverExceedIt) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  auto other = second_till();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    exec("DELETE FROM purchase_order_receipts");
    exec("DELETE FROM purchase_order_lines");
    exec("DELETE FROM purchase_orders");
    add_order("sent");
    std::barrier start(2);
    std::string e1, e2;
    auto till = [&](db::DbState* db, int n, std::string* error) {
      purchases::PurchasePostInput in;
      in.supplier_id = "s1";
      in.terms.purchase_order_id = "po1";
      // Unique per till and per round: a shared id would be answered as a replay instead of a
      // second delivery, and receipts of earlier rounds are not deleted.
      in.terms.request_id = "rcv-" + std::to_string(round) + "-" + std::to_string(n);
      in.lines = {{"p1", 0, 2.5, 1, 6, 0, std::nullopt, std::nullopt}};  // one case of 6
      in.total = 15;
      start.arrive_and_wait();
      try {
        purchases::purchase_post(*db, in);
      } catch (const Error& e) {
        *error = e.what();
      }
    };
    std::thread t1(till, &db(), 0, &e1);
    std::thread t2(till, other.get(), 1, &e2);
    t1.join();
    t2.join();
    EXPECT_EQ((e1.empty() ? 1 : 0) + (e2.empty() ? 1 : 0), 1) << e1 << " / " << e2;
    // With one string empty, the concatenation is the loser's message, whichever till lost.
    EXPECT_EQ(e1 + e2, "Réception supérieure au reliquat pour p1");
    // One case of 6 fits, but a second would make 12, more than the 10 that fill the order below.
    EXPECT_NEAR(real("SELECT received_quantity FROM purchase_order_lines"), 6, 1e-9);
    EXPECT_EQ(text("SELECT status FROM purchase_orders"), "partial|\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_receipts"), 1);
  }
  // Stock is not reset between rounds, so the one accepted case of each adds up to 30.
  EXPECT_EQ(stock("p1"), 5 * 6);

  // A cancellation racing a delivery: either the delivery lands on an open
  // order and the order is cancelled after, or the delivery is refused.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    exec("DELETE FROM purchase_order_receipts");
    exec("DELETE FROM purchase_order_lines");
    exec("DELETE FROM purchase_orders");
    add_order("sent");
    // Stock carries over from earlier rounds, so the outcome is judged by the difference.
    const double before = stock("p1");
    std::barrier start(2);
    std::string delivered, cancelled;
    std::thread t1([&] {
      purchases::PurchasePostInput in;
      in.supplier_id = "s1";
      in.terms.purchase_order_id = "po1";
      in.lines = {{"p1", 10, 2.5, 0, 0, 0, std::nullopt, std::nullopt}};
      in.total = 25;
      start.arrive_and_wait();
      try {
        purchases::purchase_post(db(), in);
      } catch (const Error& e) {
        delivered = e.what();
      }
    });
    std::thread t2([&] {
      start.arrive_and_wait();
      try {
        purchase_orders::purchase_order_transition_apply(*other, "po1", "cancel", "m1", std::string("rupture"));
      } catch (const Error& e) {
        cancelled = e.what();
      }
    });
    t1.join();
    t2.join();
    const std::string status = text("SELECT status FROM purchase_orders");
    if (delivered.empty()) {
      EXPECT_EQ(stock("p1"), before + 10);
      EXPECT_NEAR(real("SELECT received_quantity FROM purchase_order_lines"), 10, 1e-9);
      // The 10 units fill the order, so a delivery that wins closes it and the cancellation must
      // come back with an error.
      if (cancelled.empty()) ADD_FAILURE() << "a closed order was cancelled";
      EXPECT_EQ(status, "closed|\n");
    } else {
      EXPECT_EQ(delivered, "Cette commande n'est pas ouverte à la réception");
      EXPECT_EQ(cancelled, "");
      EXPECT_EQ(stock("p1"), before);
      EXPECT_EQ(status, "cancelled|\n");
    }
  }
}

KR_BOTH_DIALECTS(PurchaseTillsTest);

}  // namespace
}  // namespace kr::test
