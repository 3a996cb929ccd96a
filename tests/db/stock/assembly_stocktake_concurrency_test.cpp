// Two tills of one PostgreSQL database posting builds and opening
// stocktakes at the same moment: builds queue on their number's lock and
// draw stock one after the other, and only one stocktake opens.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "db/open/open_database.h"
#include "db/stock/assembly_post.h"
#include "db/stock/assembly_recipes.h"
#include "db/stock/stocktake.h"
#include "db/stock/stocktake_post.h"
#include "db/util/ids.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

// Races threads, each with its own connection from open_till, against one PostgreSQL database and
// checks what the losing side is told and what stock is left. Outcomes are caught as strings
// inside the threads and compared after join(), because an exception leaving a thread function
// would end the process. A separate setup connection seeds the data and reads the results. The
// last case fixes the interleaving with a condition variable and a poll of the server's lock waits
// instead of leaving it to chance.
TEST(AssemblyStocktakeConcurrency, TwelveBuildsFromTwoTills) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto setup = open_till(pg.url());
  setup->run([](db::Connection& c) {
    c.batch("INSERT INTO products (id, name, stock, cost) VALUES ('A', 'A', 30, 1), ('B', 'B', 30, 2), ('P', 'P', 0, 0);"
            "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
            "VALUES ('A', 10, 10, 1, '2024-01-01T00:00:00.000Z'), ('A', 20, 20, 1, '2024-02-01T00:00:00.000Z'),"
            "('B', 30, 30, 2, '2024-01-01T00:00:00.000Z');");
  });
  stock::AssemblyRecipe r;
  r.output_product_id = "P";
  r.name = "P";
  r.output_quantity = 1;
  // Twelve builds need 18 of A and 24 of B out of 30 each, so stock never runs short. A's first
  // layer holds 10: six builds take 9, and the seventh has to cross into the second layer.
  r.items = {{"A", "", 1.5, 0}, {"B", "", 2, 0}};
  const std::string recipe_id = stock::save_assembly_recipe_version(*setup, r, "u", "U").id;

  auto t1 = open_till(pg.url());
  auto t2 = open_till(pg.url());
  std::vector<std::string> numbers;
  std::mutex m;
  auto post_six = [&](db::DbState* db, std::string* error) {
    try {
      for (int i = 0; i < 6; ++i) {
        stock::AssemblyPostRequest req{recipe_id, "build", 1, std::nullopt, "u", "U"};
        std::string n = stock::post_assembly_document(*db, req).document_number;
        // Both threads append to one vector, so the push is guarded; the posting itself runs
        // outside the mutex, which leaves the two tills free to collide in the database.
        std::lock_guard l(m);
        numbers.push_back(n);
      }
    } catch (const Error& e) {
      *error = e.what();
    }
  };
  std::string e1, e2;
  std::thread a(post_six, t1.get(), &e1);
  std::thread b(post_six, t2.get(), &e2);
  a.join();
  b.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  // A number handed out twice would shrink the set below 12. It is an ASSERT because begin() and
  // rbegin() are dereferenced next.
  ASSERT_EQ(distinct.size(), 12u);
  const std::string head = "FAB-" + now_timestamp_text().substr(0, 4) + "-";
  // The counter is zero-padded, so text order is number order: twelve distinct numbers running
  // from 000001 to 000012 leave no gap.
  EXPECT_EQ(*distinct.begin(), head + "000001");
  EXPECT_EQ(*distinct.rbegin(), head + "000012");
  for (const char* id : {"A", "B", "P"}) {
    SCOPED_TRACE(id);
    const std::string where = std::string(" WHERE product_id = '") + id + "'";
    // Stock and layers must have moved together: a lost update on either side would part the two
    // sums.
    EXPECT_NEAR(one_real(*setup, "SELECT COALESCE(SUM(remaining_quantity), 0) FROM inventory_batches" + where),
                one_real(*setup, std::string("SELECT stock FROM products WHERE id = '") + id + "'"), 1e-9);
  }
  EXPECT_DOUBLE_EQ(one_real(*setup, "SELECT stock FROM products WHERE id = 'A'"), 30 - 12 * 1.5);
  EXPECT_DOUBLE_EQ(one_real(*setup, "SELECT stock FROM products WHERE id = 'P'"), 12);
}

TEST(AssemblyStocktakeConcurrency, TwoTillsOpeningOneStocktake) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto setup = open_till(pg.url());
  setup->run([](db::Connection& c) { c.execute("INSERT INTO products (id, name, stock) VALUES ('A', 'A', 0)"); });
  for (int round = 0; round < 5; ++round) {
    auto t1 = open_till(pg.url());
    auto t2 = open_till(pg.url());
    // The text stays "ok" unless open_stocktake throws, so it doubles as the success outcome.
    std::string e1 = "ok", e2 = "ok";
    auto open = [](db::DbState* db, std::string* out) {
      try {
        stock::open_stocktake(*db, "Inv", "all", std::nullopt, false, "u", "U");
      } catch (const Error& e) {
        *out = e.what();
      }
    };
    std::thread a(open, t1.get(), &e1);
    std::thread b(open, t2.get(), &e2);
    a.join();
    b.join();
    // Either till may win, so the outcomes are compared without regard to which thread gave which.
    std::multiset<std::string> outcomes{e1, e2};
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"ok", "Finish the active stocktake before starting another"}));
    auto list = stock::load_stocktakes(*setup);
    ASSERT_FALSE(list.empty());
    // The session has to be cancelled before the next round; left active, it would make both tills
    // fail there.
    stock::cancel_stocktake_session(*setup, list.front().id, "m", "M");
  }
  // One row per round: cancelled sessions stay in the table and the refused openings added none.
  EXPECT_EQ(one_real(*setup, "SELECT COUNT(*)::float8 FROM stocktake_sessions"), 5);
}

// A reviewed stocktake over A (10 at 2, counted 7) and B (5 at 4, counted 6).
std::string reviewed_stocktake(db::DbState& db) {
  db.run([](db::Connection& c) {
    c.batch("INSERT INTO products (id, name, stock, cost) VALUES ('A', 'Article A', 10, 2), ('B', 'Article B', 5, 4);"
            "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at) "
            "VALUES ('A', 10, 10, 2, '2024-01-01T00:00:00.000Z'), ('B', 5, 5, 4, '2024-01-01T00:00:00.000Z')");
  });
  const std::string id = stock::open_stocktake(db, "Inv", "all", std::nullopt, false, "u", "U").session.id;
  stock::count_stocktake_line(db, id, "A", 7, "casse", std::nullopt, "u", "U");
  stock::count_stocktake_line(db, id, "B", 6, "count", std::nullopt, "u", "U");
  // Submitting follows the counts and brings the session to "review", the status the posting cases
  // start from. A is 3 short and B is 1 over, so both directions get posted.
  stock::submit_stocktake_counts(db, id, "u", "U");
  return id;
}

// Two managers approving the same count at once: one posts it, the other is
// answered with the count as posted, and the stock moves once.
TEST(AssemblyStocktakeConcurrency, TwoTillsPostingOneStocktake) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto setup = open_till(pg.url());
  const std::string id = reviewed_stocktake(*setup);
  auto t1 = open_till(pg.url());
  auto t2 = open_till(pg.url());
  std::string s1, s2;
  auto post = [&id](db::DbState* db, std::string* out) {
    try {
      *out = stock::post_stocktake_counts(*db, id, "m", "M").session.status;
    } catch (const Error& e) {
      *out = e.what();
    }
  };
  std::thread a(post, t1.get(), &s1);
  std::thread b(post, t2.get(), &s2);
  a.join();
  b.join();
  EXPECT_EQ(s1, "posted");
  EXPECT_EQ(s2, "posted");
  // 10 - 3 = 7. Applying the difference twice would leave 4.
  EXPECT_EQ(one_real(*setup, "SELECT stock FROM products WHERE id = 'A'"), 7);
  EXPECT_EQ(one_real(*setup, "SELECT stock FROM products WHERE id = 'B'"), 6);
  // One adjustment per article; a second posting would have made four.
  EXPECT_EQ(one_real(*setup, "SELECT COUNT(*)::float8 FROM stock_adjustments"), 2);
  EXPECT_EQ(one_real(*setup, "SELECT SUM(remaining_quantity) FROM inventory_batches WHERE product_id = 'B'"), 6);
}

// A posting that meets another till's stock write on a counted article waits
// for it and then sees the stock moved: it refuses rather than square the
// count with a stock it was not taken against.
TEST(AssemblyStocktakeConcurrency, APostingWaitsForAnotherTillsStockWrite) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  auto setup = open_till(pg.url());
  const std::string id = reviewed_stocktake(*setup);
  auto writer = open_till(pg.url());
  auto poster = open_till(pg.url());
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  std::thread w([&] {
    writer->transact([&](db::Connection& c) {
      // The row lock taken here lasts until the transaction commits, and that is what the posting
      // runs into.
      c.execute("UPDATE products SET stock = stock - 1 WHERE id = 'B'");
      // The layer drops with the stock, so B stays consistent at 4 and 4.
      c.execute("UPDATE inventory_batches SET remaining_quantity = remaining_quantity - 1 WHERE product_id = 'B'");
      {
        std::lock_guard<std::mutex> lock(m);
        held = true;
      }
      cv.notify_all();
      // Commit once the posting waits on a lock.
      for (int i = 0; i < 2000; ++i) {
        // Polled through the setup connection, since the writer's is inside its transaction and
        // the poster's is blocked. The main thread does not use setup again until it has joined
        // this one.
        if (one_real(*setup, "SELECT COUNT(*)::float8 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                             "datname = current_database()") > 0)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Reached after 2000 polls with 5 ms pauses, at least 10 seconds. The lambda then returns
      // normally, so the test fails instead of hanging.
      ADD_FAILURE() << "the posting never waited";
    });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // The posting must not start before the writer holds its locks. The predicate also covers a
    // notification sent before this wait began.
    cv.wait(lock, [&] { return held; });
  }
  std::string refusal = "posted";
  try {
    stock::post_stocktake_counts(*poster, id, "m", "M");
  } catch (const Error& e) {
    refusal = e.what();
  }
  w.join();
  // B was opened at 5 and stands at 4 once the writer commits.
  EXPECT_EQ(refusal, "Article B: stock changed after the count opened; start a fresh stocktake");
  EXPECT_EQ(stock::load_stocktake(*setup, id).session.status, "review");
  // A had not moved, yet it stays at 10 instead of 7: one stale article holds back the whole
  // posting.
  EXPECT_EQ(one_real(*setup, "SELECT stock FROM products WHERE id = 'A'"), 10);
  EXPECT_EQ(one_real(*setup, "SELECT COUNT(*)::float8 FROM stock_adjustments"), 0);
}

}  // namespace
}  // namespace kr::test
