// A supplier invoice posted by one till while the manager closes its day on
// another: the posting either lands before the closure and is sealed by it,
// or comes after and is refused; never an unsealed receipt or cash movement
// in a closed day.
#include <gtest/gtest.h>

#include <thread>

#include "db/cash/day_closure.h"
#include "db/frame/pg_connection.h"
#include "db/purchases/purchase_post.h"
#include "tests/db/cash/cash_fixture.h"

namespace kr::test {
namespace {

class PurchaseClosureRace : public CashFixture {};

TEST_P(PurchaseClosureRace, APostingDuringItsDaysClosureIsSealedOrRefused) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO registers (id, name) VALUES ('reg-1', 'Caisse 1')");
    c.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', '\"light\"', 'x')");
    c.execute("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 0, 0, 2)");
  });
  open_day("reg-1", 100.0);
  start(ana_, "Ana");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  std::string closure_err, post_err;
  std::thread closing([&] {
    try {
      cash::day_closure_finalize(db(), {"c1", kDay, "2025-03-01T22:00:00", "mgr", "Manager", "", {{"reg-1", 0}}});
    } catch (const Error& e) {
      closure_err = e.what();
    }
  });
  std::thread buying([&] {
    try {
      for (const char* method : {"cash", "cheque"}) {
        purchases::PurchasePostInput in;
        in.lines = {{"p1", 1, 2, 0, 0, 0, std::nullopt, std::nullopt}};
        in.total = 2;
        in.amount_paid = 2;
        in.terms.payment_method = method;
        in.terms.register_id = "reg-1";
        in.terms.business_date = kDay;
        purchases::purchase_post(*other, in);
      }
    } catch (const Error& e) {
      post_err = e.what();
    }
  });
  closing.join();
  buying.join();
  EXPECT_EQ(closure_err, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE closure_id IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts WHERE closure_id IS NULL AND "
                  "COALESCE(posting_day, document_date, substr(created_at, 1, 10)) = '2025-03-01'"),
            0);
  if (!post_err.empty())
    EXPECT_TRUE(post_err == "Une caisse et une journée ouverte sont requises" ||
                post_err.find("journee close ou en cours de cloture") != std::string::npos)
        << post_err;
}

KR_BOTH_DIALECTS(PurchaseClosureRace);

}  // namespace
}  // namespace kr::test
