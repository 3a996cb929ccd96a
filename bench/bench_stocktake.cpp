// What a counter waits for on every line: `stocktake_count_line` on a
// 500-line stocktake with 200 posted stocktakes of 500 lines behind it.
// Compared in the same run with the nearest limit, a bare one-row UPDATE
// plus a read of the 500 lines (target: at most 3 times), and with the same
// call on a shop without history (target: within 1.2 times).
// KR_BENCH_QUICK=1 runs a short version (fewer counts, same history).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/stock/stocktake.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 500;
constexpr int kHistory = 200;

std::string product_id(int i) { return fmt::format("prod-{:04}", i); }

void fill(kr::db::Connection& c, int history) {
  kr::db::Transaction tx(c);
  for (int i = 0; i < kLines; ++i)
    c.execute("INSERT INTO products (id, name, sku, stock, cost) VALUES (?1, ?2, ?3, ?4, 3)",
              {product_id(i), fmt::format("Produit {}", i), fmt::format("SKU{}", i), static_cast<double>(i % 40)});
  for (int s = 0; s < history; ++s) {
    const std::string id = fmt::format("stocktake-{:04}", s);
    c.execute("INSERT INTO stocktake_sessions (id, name, scope_kind, status, blind_count, created_at, posted_at) "
              "VALUES (?1, 'Ancien', 'all', 'posted', 0, ?2, ?2)",
              {id, fmt::format("2024-01-01T00:00:{:02}.{:03}Z", s % 60, s)});
    c.execute("INSERT INTO stocktake_lines (session_id, product_id, product_name, sku, unit, expected_quantity, "
              "unit_cost, counted_quantity, counted_at) SELECT ?1, id, name, sku, unit, stock, cost, stock, "
              "'2024-01-01T00:00:00.000Z' FROM products",
              {id});
  }
  tx.commit();
}

struct Shop {
  std::filesystem::path dir;
  std::shared_ptr<kr::db::DbState> db;
  std::string session;
};

Shop make_shop(const std::filesystem::path& root, const char* name, int history) {
  Shop s;
  s.dir = root / name;
  std::filesystem::create_directories(s.dir);
  const kr::db::DatabaseTarget target = kr::db::SqliteTarget{s.dir / "shop.sqlite"};
  fill(*kr::db::open_database(target), history);
  s.db = std::make_shared<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
  s.session = kr::stock::open_stocktake(*s.db, "Inventaire", "all", std::nullopt, true, "u", "U").session.id;
  return s;
}

// Seconds per count.
double count_rate(Shop& s, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    kr::stock::count_stocktake_line(*s.db, s.session, product_id(i % kLines), i % 7, std::nullopt, std::nullopt, "u",
                                    "U");
  return std::chrono::duration<double>(Clock::now() - t0).count() / n;
}

double bare_rate(Shop& s, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    s.db->run([&](kr::db::Connection& c) {
      kr::db::Transaction tx(c);
      // The same columns a count writes.
      c.execute("UPDATE stocktake_lines SET counted_quantity = ?1, variance_reason = NULL, note = NULL, "
                "counted_at = ?2, counted_by = 'u', counted_by_name = 'U' WHERE session_id = ?3 AND product_id = ?4",
                {static_cast<double>(i % 7), "2024-01-01T00:00:00.000Z", s.session, product_id(i % kLines)});
      std::size_t bytes = 0;
      c.each("SELECT product_id, product_name, sku, unit, expected_quantity, counted_quantity, unit_cost, "
             "variance_reason, note, counted_at, counted_by_name FROM stocktake_lines WHERE session_id = ?1 ORDER BY product_name, product_id",
             {s.session}, [&](const kr::db::Row& r) {
               // Every column the reply carries, read in place.
               for (int col : {0, 1, 2, 3, 7, 8, 9, 10}) bytes += r.is_null(col) ? 0 : r.text_view(col).size();
               for (int col : {4, 5, 6}) bytes += r.is_null(col) ? 0 : static_cast<std::size_t>(r.real(col));
             });
      tx.commit();
      return bytes;
    });
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / n;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int n = quick ? 300 : 2000;
  const auto root = std::filesystem::temp_directory_path() / fmt::format("kr-bench-stocktake-{}", getpid());
  Shop history = make_shop(root, "history", kHistory);
  Shop fresh = make_shop(root, "fresh", 0);
  // Warm both caches, then let the three runners take turns in small
  // rounds, so a busy disk slows them alike.
  count_rate(history, 50);
  count_rate(fresh, 50);
  bare_rate(history, 50);
  constexpr int kRound = 20;
  double with_history = 0, without = 0, bare = 0;
  for (int done = 0; done < n; done += kRound) {
    with_history += count_rate(history, kRound);
    without += count_rate(fresh, kRound);
    bare += bare_rate(history, kRound);
  }
  const int rounds = (n + kRound - 1) / kRound;
  with_history /= rounds;
  without /= rounds;
  bare /= rounds;
  std::printf("count_line: %.3f ms with %d posted stocktakes behind, %.3f ms without; bare update + read: %.3f ms\n",
              with_history * 1e3, kHistory, without * 1e3, bare * 1e3);
  std::printf("[stocktake] count_line/bare = %.2f (target <= 3); with/without history = %.2f (target <= 1.2)\n",
              with_history / bare, with_history / without);
  history.db.reset();
  fresh.db.reset();
  std::filesystem::remove_all(root);
  return with_history / bare <= 3 && with_history / without <= 1.2 ? 0 : 1;
}
