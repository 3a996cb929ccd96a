// Helpers that run SQL: the largest id of a table (both dialects) and the
// customer's cash history statement (SQLite).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/util/cash_movements_sql.h"
#include "db/util/max_id_of_table.h"
#include "db/frame/sqlite_connection.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

class MaxIdOfTable : public test::DialectTest {};

TEST_P(MaxIdOfTable, LargestIdOrZero) {
  conn_->batch("CREATE TABLE \"odd\"\"name\" (id BIGINT PRIMARY KEY, v TEXT)");
  Transaction tx(*conn_);
  EXPECT_EQ(max_id_of_table(*conn_, "odd\"name"), 0);
  for (std::int64_t id : {std::int64_t{3}, std::int64_t{4000000000}, std::int64_t{17}}) {
    conn_->execute(conn_->render("INSERT INTO \"odd\"\"name\" (id, v) VALUES ({p1}, 'x')"), {id});
  }
  EXPECT_EQ(max_id_of_table(*conn_, "odd\"name"), 4000000000LL);
  tx.commit();
}

TEST_P(MaxIdOfTable, MissingTableFailsWithTheDialectText) {
  Transaction tx(*conn_);
  try {
    max_id_of_table(*conn_, "nowhere");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), sqlite() ? "no such table: nowhere"
                                 : "relation \"nowhere\" does not exist");
  }
}

KR_BOTH_DIALECTS(MaxIdOfTable);

TEST(CashMovementsSql, KeepsCreditPaymentsDepositsAndPayoutsOfOneCustomer) {
  test::TempDir dir;
  auto conn = SqliteConnection::open(dir / "pos.sqlite");
  conn->batch(
      "CREATE TABLE cash_movements (id TEXT PRIMARY KEY, timestamp TEXT, type TEXT, amount REAL, note TEXT, "
      "user_name TEXT, source_id TEXT)");
  struct Row_ {
    const char *id, *ts, *type;
    double amount;
    const char *note, *source;
  } rows[] = {
      {"m1", "2024-01-02T10:00:00.000Z", "add", 50, "Reglement credit ticket 4", "c1"},
      {"m2", "2024-01-01T09:00:00.000Z", "add", 20, "Acompte réparation", "c1"},
      {"m3", "2024-01-03T08:00:00.000Z", "remove", 15, "Remboursement avoir", "c1"},
      {"m4", "2024-01-03T08:00:00.000Z", "add", 5, "kr:note.credit-payment {\"sale\":\"s1\"}", "c1"},
      {"m0", "2024-01-03T08:00:00.000Z", "add", 7, "kr:note.deposit", "c1"},
      {"m5", "2024-01-04T08:00:00.000Z", "add", 99, "Fond de caisse", "c1"},           // other note
      {"m6", "2024-01-04T08:00:00.000Z", "remove", 9, "Acompte", "c1"},                 // a deposit note on a removal
      {"m7", "2024-01-04T08:00:00.000Z", "add", 30, "Reglement credit", "c2"},          // other customer
      {"m8", "2024-01-05T08:00:00.000Z", "remove", 3, "kr:note.credit-payout", "c1"},
  };
  for (const auto& r : rows) {
    conn->execute("INSERT INTO cash_movements VALUES (?1, ?2, ?3, ?4, ?5, 'Nadia', ?6)",
                  {r.id, r.ts, r.type, r.amount, r.note, r.source});
  }
  using Line = std::tuple<std::string, double, std::string>;
  const auto got = conn->list(cash_movements_sql(), {"c1"}, [](const Row& r) {
    EXPECT_EQ(r.text(3), "Nadia");
    return Line{r.text(0), r.real(2), r.text(4)};
  });
  const std::vector<Line> want = {
      {"m2", 20, "deposit"}, {"m1", 50, "payment"}, {"m0", 7, "deposit"},
      {"m3", -15, "payout"}, {"m4", 5, "payment"},  {"m8", -3, "payout"},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kr::db
