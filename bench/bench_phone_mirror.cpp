// A phone's mirror of the shop, against limits measured in the same run:
//   apply    20,000 product changes in batches of 500 applied to the mirror
//            file and the live database, against bare INSERT OR REPLACE
//            loops into copies of both files, a transaction per batch
//            (reported as bare time / apply time; target >= 0.5);
//   install  a 50,000-product snapshot installed (checks, own data saved,
//            prepared copy, copy in), against a bare online-backup copy of
//            the same file (reported as install time / copy time; target
//            <= 4).
// KR_BENCH_QUICK=1: 5,000 changes and 10,000 products. The last line:
// "phone_mirror: apply/bare A; install/bare-copy I".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/backup/sqlite_copy.h"
#include "db/frame/sqlite_connection.h"
#include "db/mirror/mirror_apply.h"
#include "db/mirror/mirror_switch.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kr::db::Connection;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The change journal is installed before the handle is returned, so the product rows written later
// through it meet its triggers. Both benchmarks rely on this to measure a journaled shop.
std::unique_ptr<kr::db::DbState> open_live(const fs::path& file) {
  const kr::db::DatabaseTarget target{kr::db::SqliteTarget{file}};
  auto db = std::make_unique<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, target}, kr::db::open_database(target));
  kr::db::install_change_journal(*db);
  return db;
}

// VACUUM INTO fails when the target already holds data, so an old file is removed first. It also
// cannot run inside an open transaction, so call this on a connection that has none. The copy
// carries the schema too, triggers included.
void vacuum_into(Connection& c, const fs::path& target) {
  fs::remove(target);
  c.batch("VACUUM INTO '" + target.string() + "'");
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns bare time over apply time, so higher is better: 1.0 s bare against 2.0 s applied gives
// 0.5, just on the target.
double bench_apply(const fs::path& dir, int changes) {
  constexpr int kBatch = 500;
  const fs::path folder = dir / "apply";
  fs::create_directories(folder);
  auto live = open_live(folder / "pos.sqlite");
  // Both copies are taken before any change is applied, so the bare loops start from the same
  // state as the measured side.
  live->run([&](Connection& c) {
    vacuum_into(c, folder / "phone-mirror.sqlite");
    vacuum_into(c, folder / "bare-live.sqlite");
  });
  {
    auto m = kr::db::SqliteConnection::open(folder / "phone-mirror.sqlite", false);
    // The product triggers are dropped before the bare copy is taken from this file, so neither
    // mirror pays for journaling products. The bare live copy keeps its triggers, as the live
    // database does.
    m->batch("DROP TRIGGER IF EXISTS kr_sync1_products_ins; DROP TRIGGER IF EXISTS kr_sync1_products_upd; "
             "DROP TRIGGER IF EXISTS kr_sync1_products_del;");
    vacuum_into(*m, folder / "bare-mirror.sqlite");
  }
  std::vector<std::vector<kr::db::RowChange>> batches;
  for (int i = 0; i < changes; ++i) {
    // Index 0 opens the first batch, so back() always has an element. With 20,000 changes, a new
    // batch starts at 0, 500, 1000 and so on, which makes 40.
    if (i % kBatch == 0) batches.emplace_back();
    const std::string id = "p" + std::to_string(i);
    batches.back().push_back(kr::db::RowChange{
        i + 1, "products", nlohmann::json::array({id}),
        {{"id", id}, {"name", "Article " + std::to_string(i)}, {"price", 1.5 + i % 7}, {"barcode", "37" + std::to_string(100000 + i)}}});
  }

  auto t0 = Clock::now();
  for (const auto& b : batches) kr::db::mirror_apply(*live, folder, b, true);
  const double apply = seconds_since(t0);

  // Both copies are opened before the clock restarts, so the bare time holds only the inserts and
  // their commits.
  auto bare_live = kr::db::SqliteConnection::open(folder / "bare-live.sqlite");
  auto bare_mirror = kr::db::SqliteConnection::open(folder / "bare-mirror.sqlite", false);
  t0 = Clock::now();
  for (Connection* c : {static_cast<Connection*>(bare_mirror.get()), static_cast<Connection*>(bare_live.get())}) {
    for (const auto& b : batches) {
      kr::db::Transaction tx(*c, kr::db::TxMode::Immediate);
      for (const auto& ch : b) {
        c->execute("INSERT OR REPLACE INTO products (id, name, price, barcode) VALUES (?1, ?2, ?3, ?4)",
                   {ch.row["id"].get<std::string>(), ch.row["name"].get<std::string>(), ch.row["price"].get<double>(),
                    ch.row["barcode"].get<std::string>()});
      }
      tx.commit();
    }
  }
  const double bare = seconds_since(t0);
  std::printf("apply: %d changes in %.3f s; bare loops %.3f s\n", changes, apply, bare);
  return bare / apply;
}

double bench_install(const fs::path& dir, int products) {
  const fs::path folder = dir / "install";
  fs::create_directories(folder);
  const fs::path snapshot = dir / "snapshot.sqlite";
  {
    auto shop = open_live(dir / "shop.sqlite");
    shop->run([&](Connection& c) {
      // The recursion yields 1 before testing the limit, then stops once i reaches ?1: a limit of
      // 3 gives p1, p2 and p3, with barcodes 37100001 to 37100003.
      c.execute(
          "INSERT INTO products (id, name, price, barcode) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
          "FROM n WHERE i < ?1) SELECT 'p' || i, 'Article ' || i, 1.5, '37' || (100000 + i) FROM n",
          {static_cast<std::int64_t>(products)});
      vacuum_into(c, snapshot);
    });
  }
  // The snapshot is read into memory ahead of the clock, so the install time leaves out reading it
  // from disk.
  const std::string bytes = file_bytes(snapshot);
  auto live = open_live(folder / "pos.sqlite");

  auto t0 = Clock::now();
  kr::db::mirror_install(*live, folder, bytes);
  const double install = seconds_since(t0);

  t0 = Clock::now();
  {
    // Opening and closing both connections falls inside the timed span, because the block ends
    // before the clock is read.
    auto source = kr::db::backup::open_sqlite_read_only(snapshot);
    auto copy = kr::db::SqliteConnection::open(dir / "bare-copy.sqlite");
    kr::db::backup::online_backup_copy(*source, *copy, -1);
  }
  const double bare = seconds_since(t0);
  std::printf("install: %d products in %.3f s; bare copy %.3f s\n", products, install, bare);
  // Here lower is better, the reverse of bench_apply: the install time is on top.
  return install / bare;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  const int changes = quick ? 5000 : 20000;
  const int products = quick ? 10000 : 50000;
  // mkdtemp replaces the X characters in place, so this must be a writable array, and it must
  // outlive the returned pointer.
  char tmpl[] = "/tmp/kr-bench-mirror-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 1;
  const fs::path dir(made);
  double apply = 0;
  double install = 0;
  try {
    apply = bench_apply(dir, changes);
    install = bench_install(dir, products);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_phone_mirror: %s\n", e.what());
    // Unwinding has already closed the databases held by the benchmark functions, so their folder
    // can go.
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  std::printf("phone_mirror: apply/bare %.2f; install/bare-copy %.2f\n", apply, install);
  const bool ok = apply >= 0.5 && install <= 4;
  if (!ok) std::printf("phone_mirror: a target missed (apply >= 0.5, install <= 4)\n");
  return ok ? 0 : 1;
}
