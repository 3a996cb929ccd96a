// Two tills sharing one PostgreSQL database: orders created at once get
// consecutive numbers without error, one new id saved by both is created
// once, and two managers making two suppliers preferred leave one.
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "db/open/open_database.h"
#include "db/open/time_text.h"
#include "db/purchase_orders/supplier_catalog.h"
#include "tests/db/purchase_orders/purchase_order_fixture.h"

namespace kr::test {
namespace {

// Gives two tills their own DbState on one PostgreSQL database and starts their work together, so
// that their transactions can overlap. Each test passes the work to on_both(), expects two empty
// error texts, then checks through db() what both tills left behind. The SQLite runs are skipped
// in each test.
class PurchaseOrderTillsTest : public PurchaseOrderTest {
 protected:
  std::unique_ptr<db::DbState> second_till() {
    const db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
  // Runs `work(till)` on both tills at once; the errors they met.
  std::vector<std::string> on_both(const std::function<void(db::DbState&, int)>& work) {
    auto other = second_till();
    // Both threads wait here, so the time taken to start the second one does not give the first a
    // lead.
    std::barrier start(2);
    std::vector<std::string> errors(2);
    // Each thread writes only its own slot in errors, so no lock is needed. Errors are kept as
    // text because an exception leaving a std::thread would end the program; "" means none.
    auto run = [&](db::DbState* till, int n) {
      start.arrive_and_wait();
      try {
        work(*till, n);
      } catch (const Error& e) {
        errors[static_cast<std::size_t>(n)] = e.what();
      }
    };
    std::thread a(run, &db(), 0);
    std::thread b(run, other.get(), 1);
    // Both joins must come before the return, which destroys the second till and the locals that
    // the threads use.
    a.join();
    b.join();
    return errors;
  }
};

TEST_P(PurchaseOrderTillsTest, TwentyOrdersFromTwoTillsTakeTwentyNumbers) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  const std::string year = db::rfc3339_auto_now().substr(0, 4);
  const auto errors = on_both([](db::DbState& till, int) {
    for (int i = 0; i < 10; ++i)
      purchase_orders::purchase_order_upsert(till, input({{"p1", 1, 1}, {"p2", 2, 1}}), "u1", "Ana");
  });
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  // A set hides repeats, but a number used twice would leave fewer than 20 entries. Comparing with
  // exactly 1 to 20 therefore catches both duplicates and gaps.
  std::set<std::string> numbers;
  db().run([&](db::Connection& c) {
    c.each("SELECT number FROM purchase_orders", {}, [&](const db::Row& r) { numbers.insert(r.text(0)); });
  });
  std::set<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.insert(fmt::format("PO-{}-{:06}", year, i));
  EXPECT_EQ(numbers, expected);
}

TEST_P(PurchaseOrderTillsTest, OneNewIdSavedByBothIsCreatedOnce) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  const auto errors = on_both([](db::DbState& till, int n) {
    // The tills send different products, so the later save must replace the earlier line. Two
    // lines left would mean that the saves were mixed.
    auto in = input({{n == 0 ? "p1" : "p2", 1, 1}});
    in.id = "po-shared";
    purchase_orders::purchase_order_upsert(till, in, "u1", "Ana");
  });
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_lines WHERE order_id = 'po-shared'"), 1);
}

TEST_P(PurchaseOrderTillsTest, TwoManagersPreferringTwoSuppliersLeaveOne) {
  if (sqlite()) GTEST_SKIP() << "one process lock serialises SQLite";
  // Repeated because a single round may not overlap. From the second round on, one supplier is
  // already preferred, so switching is covered as well as the first choice.
  for (int round = 0; round < 10; ++round) {
    const auto errors = on_both([](db::DbState& till, int n) {
      purchase_orders::SupplierCatalogInput in;
      in.supplier_id = n == 0 ? "s1" : "s2";
      in.product_id = "p1";
      in.units_per_pack = 1;
      in.minimum_order_packs = 1;
      in.preferred = true;
      purchase_orders::supplier_catalog_upsert(till, in);
    });
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_catalog_items WHERE preferred AND product_id = 'p1'"), 1);
  }
}

KR_BOTH_DIALECTS(PurchaseOrderTillsTest);

}  // namespace
}  // namespace kr::test
