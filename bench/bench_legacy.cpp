// What a shop that leaves the older application waits for once: its whole
// "sales.json" read, and its sales imported into the database at the first
// start. Each is compared with the nearest limit measured in the same run:
//   - reading: nlohmann::json::parse of the same text (a parse that checks
//     and builds a tree, but neither types nor names a field);
//   - importing: bare INSERTs of the same rows, one transaction each, their
//     column values made in advance, on a database opened the same way.
// 100,000 sales read and 20,000 imported (20,000 and 1,000 with
// KR_BENCH_QUICK=1). Every commit reaches the disk, so the import's time is
// mostly the disk's on both sides.
// Targets: read/parse at most 1.5, import/bare at most 2.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"
#include "db/legacy/legacy_import.h"
#include "db/legacy/legacy_readers.h"
#include "db/open/open_database.h"
#include "db/sales/sale_json.h"
#include "db/users/seed_users.h"

namespace {

namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A year of a till's sales, two or three lines each, as the older
// application wrote them (with a key of its own the reader skips).
std::string sales_text(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ",\n";
    const int day = 1 + i % 28;
    out += fmt::format(
        R"({{"id":"legacy-sale-{0:07d}","timestamp":"2024-03-{1:02d}T{2:02d}:{3:02d}:00.000Z","registerId":"register-main",)"
        R"("businessDate":"2024-03-{1:02d}","sessionId":"ws-{1:02d}","items":[)"
        R"({{"id":"prod-{4:04d}","name":"Article {4}","quantity":{5},"price":{6}.25,"cost":{7}.1,"vatRate":19,"barcode":"613{4:09d}"}},)"
        R"({{"id":"prod-{8:04d}","name":"Article {8}","quantity":1,"price":3.5,"vatRate":9,"serials":[],"promotionSavings":0}})"
        R"({9}],"subtotal":{10}.5,"discount":0,"discountType":null,"total":{10}.5,"stampDuty":0,"paymentMethod":"{11}",)"
        R"("clientNumber":{12},"cashierName":"Amel","cashierId":"u-1","clientId":null,"refundedItems":[],)"
        R"("fullyRefunded":false,"legacyReceiptLayout":{{"lines":[1,2],"footer":"Merci"}}}})",
        i, day, 8 + i % 10, i % 60, i % 1000, 1 + i % 3, 2 + i % 7, 1 + i % 5, (i * 7) % 1000,
        i % 3 == 0 ? R"(,{"id":"prod-0999","name":"Sac","quantity":1,"price":0.1,"stockTracked":false})" : "",
        10 + i % 50, i % 4 == 0 ? "card" : "cash", 1 + i % 6);
  }
  out += "]";
  return out;
}

std::unique_ptr<kr::db::DbState> fresh_database(const fs::path& file) {
  const kr::db::SqliteTarget t{file};
  return std::make_unique<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, t, {}}, kr::db::open_database(t));
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  const int read_n = quick ? 20000 : 100000;
  const int import_n = quick ? 1000 : 20000;
  const auto dir = fs::temp_directory_path() / fmt::format("kr-bench-legacy-{}", getpid());
  fs::create_directories(dir);
  int status = 0;

  // Reading: the best of three of each, alternated.
  const std::string text = sales_text(read_n);
  double read_s = 1e9, parse_s = 1e9;
  std::size_t read_count = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    const auto tree = nlohmann::json::parse(text);
    parse_s = std::min(parse_s, seconds_since(t0));
    if (tree.size() != static_cast<std::size_t>(read_n)) status = 1;
    t0 = std::chrono::steady_clock::now();
    const auto sales = kr::legacy::read_sales_json(text);
    read_s = std::min(read_s, seconds_since(t0));
    read_count = sales.size();
  }
  if (read_count != static_cast<std::size_t>(read_n)) {
    std::fprintf(stderr, "[legacy] read %zu sales of %d\n", read_count, read_n);
    status = 1;
  }

  // Importing: the same sales into a new database, against bare INSERTs of
  // their rows.
  const std::string import_text = sales_text(import_n);
  const auto sales = kr::legacy::read_sales_json(import_text);
  struct BareRow {
    std::vector<kr::db::Value> values;
  };
  std::vector<BareRow> rows;
  rows.reserve(sales.size());
  for (const auto& s : sales) {
    rows.push_back({{s.id, s.timestamp, s.registerId, s.businessDate, s.sessionId, s.shiftId,
                     kr::sales::sale_items_json(s.items), s.subtotal, s.discount, s.discountType, s.total,
                     s.paymentMethod, static_cast<std::int64_t>(s.clientNumber), s.cashierName, s.cashierId,
                     s.clientId, std::string("[]"), s.fullyRefunded, s.stampDuty}});
  }
  double bare_s = 0, import_s = 0;
  {
    auto db = fresh_database(dir / "bare.sqlite");
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& r : rows) {
      db->transact([&](kr::db::Connection& c) {
        c.execute("INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, "
                  "subtotal, discount, discount_type, total, payment_method, client_number, cashier_name, cashier_id, "
                  "client_id, refunded_items_json, fully_refunded, stamp_duty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                  "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
                  r.values);
      });
    }
    bare_s = seconds_since(t0);
  }
  {
    const fs::path folder = dir / "stores";
    fs::create_directories(folder);
    std::ofstream(folder / "sales.json", std::ios::binary) << import_text;
    auto db = fresh_database(folder / "pos.sqlite");
    const auto t0 = std::chrono::steady_clock::now();
    kr::legacy::import_legacy_json_stores(*db, folder, kr::users::default_seed_users_text());
    import_s = seconds_since(t0);
    const auto stored = db->run([](kr::db::Connection& c) {
      return c.one("SELECT COUNT(*) FROM sales", {}, [](const kr::db::Row& r) { return r.i64(0); });
    });
    if (stored != import_n) {
      std::fprintf(stderr, "[legacy] imported %lld sales of %d\n", static_cast<long long>(stored), import_n);
      status = 1;
    }
  }
  fs::remove_all(dir);

  const double read_ratio = read_s / parse_s, import_ratio = import_s / bare_s;
  std::printf("[legacy] %d sales (%.1f MB): read %.3f s, nlohmann parse %.3f s; %d sales imported in %.3f s, "
              "bare INSERTs %.3f s (targets: read/parse <= 1.5, import/bare <= 2)\n",
              read_n, static_cast<double>(text.size()) / 1e6, read_s, parse_s, import_n, import_s, bare_s);
  std::printf("legacy: read/parse %.2f; import/bare %.2f\n", read_ratio, import_ratio);
  if (read_ratio > 1.5 || import_ratio > 2) status = 1;
  return status;
}
