// The dormant-stock report as the shop's history grows, on SQLite (WAL) and
// PostgreSQL: two shops hold the same years 2023 and 2024 (20,000 sales
// each with everything a shop's tills write beside them: the drawer's
// movement of each cash sale, customers who settle their sales on account,
// deliveries, expenses; see bench_shop_record.h, and 20,000 more sales of
// the catalogue's articles, one article each, paid in cash with their
// movement) after 2015..2022 holding 100,000 (M) and 1,000,000 (L) past
// sales of the same kinds (KR_BENCH_QUICK=1: an L of 300,000). The
// catalogue holds 20,000 articles in stock, of which 5,000 never sold and
// 5,000 sold in the past years only.
// The report is asked as its screen asks it (items_last_sold, through the
// command layer), at the end of 2024 and at the middle of December 2024,
// when the articles that sold later that month must be read back from its
// sales. Target: each on L at most 1.5x the same on M. Beside it, for
// scale, the bare read of the catalogue's names in stock, and what an
// upgrade costs once on L, deriving the kept times from every sale. SQLite is timed
// by the process's processor time, PostgreSQL by the wall clock; the shops
// are taken in turns, and each ratio is the median over turns of the two.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench/bench_books.h"
#include "bench/bench_shop_record.h"
#include "bench/bench_timing.h"
#include "db/read/reader.h"
#include "db/reports/item_last_sales.h"

namespace {

using kr::bench::cpu_now;
using kr::bench::wall_now;

constexpr std::int64_t kStockArticles = 20'000;

// `count` sales of one article each, spread over the `days` days from
// `first_day`, cash with their drawer movement: sale i sells article
// `first_article` + i mod `articles`.
void insert_article_sales(kr::db::DbState& db, const std::string& prefix, std::int64_t count,
                          const std::string& first_day, std::int64_t days, std::int64_t first_article,
                          std::int64_t articles) {
  db.run([&](kr::db::Connection& c) {
    const bool pg = c.is_postgres();
    const std::string series =
        pg ? "generate_series(1, {p1}::bigint) i"
           : "(WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {p1}) SELECT i FROM k)";
    const std::string day = pg ? "to_char({p2}::text::date + (i % {p3}::bigint)::int, 'YYYY-MM-DD')"
                               : "date({p2}, '+' || (i % {p3}) || ' days')";
    const std::string moment =
        pg ? day + " || 'T' || to_char(interval '9 hours' + ((i / {p3}::bigint) % 36000) * interval '1 second', "
                   "'HH24:MI:SS') || '.500Z'"
           : day + " || printf('T%02d:%02d:%02d.500Z', 9 + (i / {p3}) % 36000 / 3600, (i / {p3}) % 3600 / 60, "
                   "(i / {p3}) % 60)";
    const std::string article = pg ? "({p5}::bigint + i % {p6}::bigint)" : "({p5} + i % {p6})";
    const std::string id = pg ? "{p4}::text || i" : "{p4} || i";
    const std::vector<kr::db::Value> params{count, first_day, days, prefix, first_article, articles};
    c.batch("BEGIN");
    c.execute(c.render("INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
                       "cashier_name, cashier_id, register_id) SELECT " + id + ", " + moment + ", " + day +
                       ", '[{\"id\":\"art-' || " + article + " || '\",\"name\":\"Article ' || " + article +
                       " || '\",\"quantity\":1,\"price\":3,\"cost\":1.13,\"vatRate\":19}]', 3, 3, 'cash', 'Admin', "
                       "'u-admin', 'bench-register' FROM " + series),
              params);
    c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, "
                       "business_date, source_id) SELECT 'cm-' || " + id + ", 'sale', 3, " + moment +
                       ", 'u-admin', 'Admin', 'bench-register', " + day + ", " + id + " FROM " + series),
              std::vector<kr::db::Value>(params.begin(), params.begin() + 4));
    c.batch("COMMIT");
  });
}

struct Shop {
  kr::bench::SignedInTill till;
  int history;
  Shop(const char* name, int past, std::optional<kr::db::DatabaseTarget> target = std::nullopt)
      : till(std::string("kr-bench-dormant-") + name, std::string("machine-dormant-") + name, std::move(target)),
        history(past) {
    kr::bench::insert_shop_people(*till.db);
    kr::bench::insert_shop_stock(*till.db, kStockArticles);
    kr::bench::insert_shop_days(*till.db, "sale-", 20'000, "2023-01-01", 731);
    // Articles 1..10,000 sell in the two years; 10,001..15,000 in the past
    // years only; the rest never.
    insert_article_sales(*till.db, "art-sale-", 20'000, "2023-01-01", 731, 1, 10'000);
    if (past > 0) {
      kr::bench::insert_shop_days(*till.db, "past-", past - past / 10, "2015-01-01", 8 * 365);
      insert_article_sales(*till.db, "art-past-", past / 10, "2015-01-01", 8 * 365, 10'001, 5'000);
    }
    till.db->run([](kr::db::Connection& c) {
      c.batch(c.is_postgres() ? "VACUUM ANALYZE" : "ANALYZE");
      if (c.is_sqlite()) c.batch("PRAGMA wal_checkpoint(TRUNCATE)");
    });
  }
  std::size_t report(const std::string& until) {
    const auto reply = nlohmann::json::parse(till.run("items_last_sold", {{"until", until}, {"authToken", till.token}}));
    return reply.size();
  }
};

double bare_names(kr::db::DbState& db) {
  std::size_t n = 0;
  kr::db::read_only(db, [&](kr::db::Connection& c) {
    c.each(c.pick("SELECT name FROM products WHERE stock > 0 AND is_active <> 0",
                  "SELECT name FROM products WHERE stock > 0 AND is_active"),
           {}, [&](const kr::db::Row& r) { n += r.text_view(0).size(); });
  });
  return static_cast<double>(n);
}

// Each sample asks the report five times, as a person opening it, changing
// the period and coming back would.
constexpr int kAsked = 5;

bool run(Shop& m, Shop& l, int rounds, bool wall, const char* dialect) {
  const auto now = [&] { return wall ? wall_now() : cpu_now(); };
  bool ok = true;
  for (const char* until : {"2024-12-31T22:59:59.999Z", "2024-12-15T22:59:59.999Z"}) {
    std::vector<double> tm, tl, tb;
    std::size_t names_m = 0, names_l = 0;
    const auto timed = [&](Shop& shop, std::size_t& names, std::vector<double>& into) {
      const double t0 = now();
      for (int k = 0; k < kAsked; ++k) names = shop.report(until);
      into.push_back((now() - t0) / kAsked);
    };
    timed(m, names_m, tm);
    timed(l, names_l, tl);
    tm.clear();
    tl.clear();
    kr::bench::in_turns(
        rounds * 2, [&](int) { timed(m, names_m, tm); }, [&](int) { timed(l, names_l, tl); });
    for (int k = 0; k < rounds; ++k) {
      const double t0 = now();
      bare_names(*l.till.db);
      tb.push_back(now() - t0);
    }
    const double ratio = kr::bench::median_turn_ratio(tl, tm, 2);
    std::printf("%suntil %s: M %.1f ms (%zu names), L %.1f ms (%zu names), L/M %.2f (target 1.5); "
                "bare names in stock %.1f ms\n",
                dialect, until, kr::bench::median_of(tm) * 1000, names_m, kr::bench::median_of(tl) * 1000, names_l,
                ratio, kr::bench::median_of(tb) * 1000);
    if (ratio > 1.5 || names_m != names_l) ok = false;
  }
  // What an upgrade from before the kept times costs once on L: the table
  // derived from every sale at the opening (printed, no target).
  const double t0 = wall_now();
  l.till.db->run([](kr::db::Connection& c) {
    kr::db::Transaction tx(c);
    c.execute("DELETE FROM schema_migrations WHERE id = 'item-last-sales-v1'");
    kr::reports::install_item_last_sales(c);
    tx.commit();
  });
  std::printf("%sderiving the kept times from the %d past and 40,000 recent sales of L, as an upgrade does: %.1f s\n",
              dialect, l.history, wall_now() - t0);
  return ok;
}

bool postgres_run(bool quick) {
  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (!admin_url || !*admin_url) {
    std::printf("[postgres] KR_TEST_PG_URL not set: skipped\n");
    return true;
  }
  kr::bench::PgShopDatabases databases(admin_url);
  const auto database = [&](const char* size) {
    return databases.create(fmt::format("kr_bench_dormant_{}_{}", size, ::getpid()));
  };
  Shop m("pg-m", 100'000, database("m")), l("pg-l", quick ? 300'000 : 1'000'000, database("l"));
  return run(m, l, quick ? 3 : 7, true, "[postgres] ");
}

}  // namespace

static int bench_main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  bool ok = true;
  {
    Shop m("m", 100'000), l("l", quick ? 300'000 : 1'000'000);
    ok = run(m, l, quick ? 3 : 7, false, "") && ok;
  }
  ok = postgres_run(quick) && ok;
  std::printf("dormant_stock: %s\n", ok ? "within targets" : "OVER TARGET");
  return ok ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
