// Helpers that run SQL: the largest id of a table (both dialects).
#include <gtest/gtest.h>

#include <string>

#include "db/util/max_id_of_table.h"
#include "tests/support/dialects.h"

namespace kr::db {
namespace {

// Runs max_id_of_table against real tables on both dialects, inside a transaction opened on the
// same connection. The table's name holds a double quote, so the lookup works only if the helper
// quotes identifiers.
class MaxIdOfTable : public test::DialectTest {};

TEST_P(MaxIdOfTable, LargestIdOrZero) {
  conn_->batch("CREATE TABLE \"odd\"\"name\" (id BIGINT PRIMARY KEY, v TEXT)");
  Transaction tx(*conn_);
  EXPECT_EQ(max_id_of_table(*conn_, "odd\"name"), 0);
  // 4000000000 does not fit in 32 signed bits, and 17 goes in last, so neither a narrowed id nor
  // the latest one passes.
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

}  // namespace
}  // namespace kr::db
