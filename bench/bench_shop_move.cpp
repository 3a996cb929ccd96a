// What a shop owner waits for once: a till's SQLite file carried into the
// shop's PostgreSQL database, whole (the move, when the PC starts hosting) or
// added to it (the merge, when a PC that worked alone starts on the shop
// database). Each is compared with the nearest limit measured in the same
// run on the same server: a bare COPY ... FROM STDIN of the same rows into
// the same tables, their text made in advance (and, for a shop already
// running, one bare INSERT per table of the journal entries of those rows).
//
// Hosting moves the rows once: its trial's copy is kept with the digest of
// the file, and the first start reads the file's digest again instead of
// moving it a second time; that reading is timed beside the move.
//
// 100,000 products, 250,000 sales and 1,000,000 invoice lines (a tenth with
// KR_BENCH_QUICK=1). Targets: move at least 0.6 and merge at least 0.4 of
// the bare COPY's speed, the first start's proof at most a fifth of a move.
// Needs KR_TEST_PG_URL (scripts/with-postgres).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <unistd.h>

#include "bench/bench_pg.h"
#include "bench/bench_timing.h"
#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/move/pg_copy.h"
#include "db/move/shop_move.h"
#include "db/move/shop_move_proof.h"
#include "db/move/sqlite_merge.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"

namespace {

using kr::db::Connection;
using kr::db::Row;

struct Sizes {
  int products, sales, lines;
};
constexpr int kDocuments = 1000;

void fill(Connection& c, const Sizes& n) {
  kr::db::Transaction tx(c);
  c.batch(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO products (id, name, barcode, price, category) SELECT printf('prod-%06d', i), 'Produit ' || i, "
      "printf('613%09d', i), 10 + i % 7 + 0.25, 'Famille ' || (i % 40) FROM n",
      n.products - 1));
  c.batch(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, cashier_name) "
      "SELECT printf('sale-%07d', i), '2024-05-01T10:00:00.000Z', '2024-05-01', "
      "'[{{\"productId\":\"prod-' || (i % 1000) || '\",\"quantity\":2,\"price\":3.5}}]', 7, 7, 'cash', 'Amel' FROM n",
      n.sales - 1));
  c.batch(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO fiscal_documents (id, kind, number, status, source_sale_id, customer_name, payment_method, "
      "issued_at, issued_by, issued_by_name, subtotal_ht, tax_total, total_ttc) SELECT printf('doc-%04d', i), "
      "'invoice', printf('F-%04d', i), 'issued', printf('sale-%07d', i), 'Client', 'cash', "
      "'2024-05-01T10:00:00.000Z', 'u1', 'Amel', 100, 19, 119 FROM n",
      kDocuments - 1));
  c.batch(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO fiscal_document_lines (document_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_price_ttc, vat_rate, subtotal_ht, tax_amount, total_ttc) SELECT printf('doc-%04d', i % {}), i / {}, "
      "i / {}, printf('prod-%06d', i % 1000), 'Ligne ' || i, 1.5, 2.25, 19, 2.84, 0.54, 3.38 FROM n",
      n.lines - 1, kDocuments, kDocuments, kDocuments));
  tx.commit();
}

// The three tables' rows as COPY text, read from the file in advance.
struct BareRows {
  std::string table, columns, text;
};

std::vector<BareRows> bare_rows(Connection& sqlite) {
  std::vector<BareRows> out;
  for (const char* t : {"products", "sales", "fiscal_documents", "fiscal_document_lines"}) {
    BareRows b{t, "", ""};
    auto names = sqlite.list(fmt::format("SELECT name FROM pragma_table_info('{}')", t), {},
                             [](const Row& r) { return r.text(0); });
    std::string as_text;
    for (const auto& n : names) {
      b.columns += (b.columns.empty() ? "\"" : ", \"") + n + "\"";
      as_text += (as_text.empty() ? "CAST(\"" : ", CAST(\"") + n + "\" AS TEXT)";
    }
    // The generated rows hold no tab, line feed or backslash to escape.
    sqlite.each(fmt::format("SELECT {} FROM {}", as_text, t), {}, [&](const Row& r) {
      for (int i = 0; i < r.size(); ++i) {
        if (i) b.text.push_back('\t');
        if (r.is_null(i)) b.text += "\\N";
        else b.text += r.text(i);
      }
      b.text.push_back('\n');
    });
    out.push_back(std::move(b));
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::int64_t count(Connection& c, const char* table) {
  return c.one(fmt::format("SELECT COUNT(*) FROM {}", table), {}, [](const Row& r) { return r.i64(0); });
}

bool counts_ok(Connection& c, const Sizes& n, const char* what) {
  const bool ok = count(c, "products") >= n.products && count(c, "sales") == n.sales &&
                  count(c, "fiscal_document_lines") == n.lines;
  if (!ok) std::fprintf(stderr, "[shop_move] %s: the counts are wrong\n", what);
  return ok;
}

}  // namespace

static int bench_main() {
  const char* url = std::getenv("KR_TEST_PG_URL");
  if (!url || !*url) {
    std::fprintf(stderr, "[shop_move] KR_TEST_PG_URL not set: run through scripts/with-postgres\n");
    return 77;
  }
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  const Sizes n = quick ? Sizes{10000, 25000, 100000} : Sizes{100000, 250000, 1000000};

  const std::string admin_url = url;
  const std::string base = admin_url.substr(0, admin_url.rfind('/') + 1);
  const std::string suffix = std::to_string(getpid());
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("kr-bench-move-{}", getpid());
  std::filesystem::create_directories(dir);
  const auto file = dir / "pos.sqlite";
  int status = 0;
  kr::bench::PgShopDatabases made(admin_url);
  {
    auto sqlite = kr::db::open_database(kr::db::SqliteTarget{file});
    fill(*sqlite, n);
    const auto rows = bare_rows(*sqlite);
    sqlite.reset();

    // Each side gets a database of its own, made just before it and dropped
    // once it is measured, and starts on a server whose pages of the side
    // before are written out (or it pays for them).
    auto fresh = [&](const char* side, int round) {
      const std::string name = fmt::format("kr_bench_{}_{}_{}", side, suffix, round);
      made.create(name);
      return name;
    };
    auto target = [&](const std::string& name) {
      const kr::db::PostgresTarget t{base + name};
      return std::make_unique<kr::db::DbState>(
          kr::db::ResolvedDbConfig{{}, t, kr::db::DatabaseConfigSource::SavedFile}, kr::db::open_database(t));
    };
    auto settle = [&] { kr::db::PgConnection::connect(admin_url)->batch("CHECKPOINT"); };
    auto drop = [&](const std::string& name) { made.drop(name); };
    auto us_since = [](std::chrono::steady_clock::time_point t0) { return seconds_since(t0) * 1e6; };

    std::vector<double> journal_us, proof_us;
    // The limit: the same rows by bare COPY, triggers off as in the move; a
    // shop's journal holds an entry for each of those rows, so the limit of a
    // merge into a running shop adds them by one bare INSERT per table.
    auto bare_copy = [&](int round) -> double {
      if (round < 0) return 0;
      const auto name = fresh("copy", round);
      kr::db::install_change_journal(*target(name));
      auto copy_db = kr::db::PgConnection::connect(base + name);
      settle();
      auto t0 = std::chrono::steady_clock::now();
      copy_db->batch("BEGIN; SET LOCAL session_replication_role = replica");
      for (const auto& r : rows) {
        kr::db::move::copy_from_stdin(*copy_db, "COPY " + r.table + " (" + r.columns + ") FROM STDIN", r.text);
      }
      const double copy_us = us_since(t0);
      std::vector<std::string> tables;
      for (const auto& r : rows) tables.push_back(r.table);
      const auto keys = kr::db::pg_primary_key_columns(*copy_db, tables);
      t0 = std::chrono::steady_clock::now();
      for (const auto& [table, columns] : keys) {
        copy_db->batch("INSERT INTO sync_changes (table_name, row_key, deleted) SELECT '" + table + "', " +
                       kr::db::pg_journal_row_key("t.", columns) + "::text, 0 FROM " + table + " t");
      }
      journal_us.push_back(us_since(t0));
      copy_db->batch("COMMIT");
      if (!counts_ok(*copy_db, n, "bare COPY")) status = 1;
      copy_db.reset();
      drop(name);
      return copy_us;
    };
    auto hosting_move = [&](int round) -> double {
      if (round < 0) return 0;
      const auto name = fresh("move", round);
      auto move_db = target(name);
      settle();
      auto t0 = std::chrono::steady_clock::now();
      kr::db::move::shop_move_run(*move_db, file);
      const double move_us = us_since(t0);
      // What the first start after hosting does instead of a second move.
      t0 = std::chrono::steady_clock::now();
      {
        auto file_again = kr::db::SqliteConnection::open(file, false);
        kr::db::move::SqliteReadSnapshot snapshot(*file_again);
        if (kr::db::move::sqlite_content_digest(*file_again).size() != 64) status = 1;
      }
      proof_us.push_back(us_since(t0));
      if (!counts_ok(*kr::db::PgConnection::connect(base + name), n, "move")) status = 1;
      move_db.reset();
      drop(name);
      return move_us;
    };
    // A merge leaves the file as it was (it marks the file as merged only in
    // its own database), so every round merges the same rows.
    auto merge = [&](int round, bool journaled) -> double {
      if (round < 0) return 0;
      const auto name = fresh(journaled ? "merge_journal" : "merge", round);
      auto merge_db = target(name);
      if (journaled) kr::db::install_change_journal(*merge_db);
      settle();
      const auto t0 = std::chrono::steady_clock::now();
      kr::db::move::merge_sqlite_into_postgres(*merge_db, file);
      const double merge_us = us_since(t0);
      if (!counts_ok(*kr::db::PgConnection::connect(base + name), n, journaled ? "merge with a journal" : "merge"))
        status = 1;
      merge_db.reset();
      drop(name);
      return merge_us;
    };
    auto plain_merge = [&](int round) { return merge(round, false); };
    auto journaled_merge = [&](int round) { return merge(round, true); };

    // Rounds in turns: each side starts a round in its turn, so a slower
    // stretch of the machine falls on the sides of the round it hits rather
    // than on whichever came last, and each ratio is the median of its
    // rounds'.
    constexpr int kRounds = 3;
    const auto t = kr::bench::rounds_in_turns_self_timed_us(kRounds, [](int) {}, bare_copy, hosting_move, plain_merge,
                                                            journaled_merge);
    const auto& copy = t[0];
    std::vector<double> with_journal;
    for (std::size_t i = 0; i < copy.size(); ++i) with_journal.push_back(copy[i] + journal_us[i]);
    const double move_ratio = 1 / kr::bench::median_turn_ratio(t[1], copy, 1);
    const double merge_ratio = 1 / kr::bench::median_turn_ratio(t[2], copy, 1);
    const double journaled_ratio = 1 / kr::bench::median_turn_ratio(t[3], with_journal, 1);
    const double proof_ratio = kr::bench::median_turn_ratio(proof_us, t[1], 1);
    const auto s = [](const std::vector<double>& v) { return kr::bench::median_of(v) / 1e6; };

    std::printf("[shop_move] medians of %d rounds in turns: bare COPY %.2f s (and its journal %.2f s more), move %.2f s, "
                "merge %.2f s, merge into a shop with its journal %.2f s, first start's proof %.2f s (targets: "
                "move/COPY >= 0.6, merge/COPY >= 0.4, journaled merge/(COPY and journal) >= 0.4, proof/move <= 0.2)\n",
                kRounds, s(copy), s(journal_us), s(t[1]), s(t[2]), s(t[3]), s(proof_us));
    std::printf("shop_move: move/COPY %.2f; merge/COPY %.2f; journaled merge/(COPY and journal) %.2f; proof/move %.2f; "
                "%d products, %d sales, %d lines\n",
                move_ratio, merge_ratio, journaled_ratio, proof_ratio, n.products, n.sales, n.lines);
    if (move_ratio < 0.6 || merge_ratio < 0.4 || journaled_ratio < 0.4 || proof_ratio > 0.2) {
      std::printf("shop_move: a target missed\n");
      status = 1;
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
