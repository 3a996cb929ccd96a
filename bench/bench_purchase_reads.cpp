// What the purchase screens wait for, through the dispatcher on SQLite (WAL):
//
// 1. purchase_update of a 5-line purchase (load, guard, version, five
//    batches resized, lines, supplier, costs, terms, two domain events) on
//    top of 100,000 stored purchases against an empty history, both tills
//    open side by side and corrected in blocks taken in turns. Target:
//    within 1.2×.
// 2. purchases_list of 20,000 three-line purchases with their terms,
//    against a bare read of the same rows and sums with prepared statements
//    in the same run. Target: at most 3×; the statements the list runs do
//    not grow with the list (counted at 200 and at 20,000 purchases).
// 3. An 8 MiB PDF added and read back (JSON text parsed, content checked,
//    digest, insert, select, digest, reply written), against parsing the
//    same JSON, one SHA-256 and a bare blob insert and select. Target: at
//    most 3×.
//
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "bench/bench_till.h"
#include "db/purchases/purchase_post.h"
#include "db/util/sha256.h"

namespace {

using kr::bench::Stmt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Till : kr::bench::SignedInTill {
  explicit Till(const std::string& tag) : SignedInTill("kr-bench-purchase-reads-" + tag, "machine-bench-0002") {
    db->run([&](kr::db::Connection& c) {
      for (int i = 1; i <= 5; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, stock, cost, price) VALUES (?1, ?2, 0, 0, 9)",
                  {id, "Article " + id});
      }
      c.execute("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    });
  }
  // Purchases of earlier years: `lines` lines each, with their terms.
  void add_history(int n, int lines) {
    db->run([&](kr::db::Connection& c) {
      c.batch("BEGIN");
      c.execute(
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
          "INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, amount_paid, discount, "
          "user_id, user_name, posting_day) SELECT 'old-' || i, '2020-01-01T00:00:00+00:00', 's1', 'Grossiste', 10, 0, "
          "0, 'manager-1', 'Admin', '2020-01-01' FROM k",
          {static_cast<std::int64_t>(n)});
      for (int l = 1; l <= lines; ++l)
        c.execute("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) SELECT id, "
                  "?1, 'Article', 2, 1.5, 3 FROM purchase_receipts WHERE id LIKE 'old-%'",
                  {"p" + std::to_string(l)});
      c.execute("INSERT INTO purchase_invoice_terms (purchase_id, payload) SELECT id, '{\"tax_rate\":5.5,"
                "\"payment_method\":\"cheque\"}' FROM purchase_receipts WHERE id LIKE 'old-%'");
      c.batch("COMMIT");
    });
  }
  std::string post_five_lines() {
    json items = json::array();
    for (int i = 1; i <= 5; ++i)
      items.push_back({{"productId", "p" + std::to_string(i)}, {"quantity", 20}, {"unitCost", 3}});
    const json r = json::parse(
        run("purchase_create", {{"supplierId", "s1"}, {"items", items}, {"total", 300}, {"authToken", token}}));
    return r["id"];
  }
};

json correction_args(const std::string& id, int quantity, const std::string& token) {
  json items = json::array();
  for (int i = 1; i <= 5; ++i)
    items.push_back({{"productId", "p" + std::to_string(i)}, {"quantity", quantity}, {"unitCost", 3}});
  return {{"id", id}, {"supplierId", "s1"}, {"items", items}, {"authToken", token}};
}

// A till whose purchase is ready to be corrected, `history` stored purchases
// behind it.
struct CorrectionTill : Till {
  explicit CorrectionTill(int history) : Till(history ? "history" : "empty") {
    if (history) add_history(history, 3);
    id = post_five_lines();
    corrections(10);
  }
  void corrections(int n) {
    for (int i = 0; i < n; ++i) run("purchase_update", correction_args(id, 20 + (done++) % 2, token));
  }
  std::string id;
  int done = 0;
};

// The statements run on every connection of the process while `counting`
// points somewhere: the list reads on the program's readers, not on the
// till's own connection, so each connection is traced from its opening. The
// log's copier opens its own handle with one read of the file's header
// whenever a large history has just been written, which is no statement of
// the list's.
std::atomic<int*> counting{nullptr};
int count_statement(unsigned, void*, void*, void* sql) {
  if (sql && std::string_view(static_cast<const char*>(sql)) == "PRAGMA schema_version") return 0;
  if (int* n = counting.load()) ++*n;
  return 0;
}
int trace_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_statement, nullptr);
  return SQLITE_OK;
}

struct ListFigures {
  double command = 0, bare = 0;
  int statements_small = 0, statements_large = 0;
};

ListFigures list_figures(int purchases, int rounds) {
  ListFigures f;
  {
    Till small("list-small");
    small.add_history(200, 3);
    counting = &f.statements_small;
    small.run("purchases_list", {{"authToken", small.token}});
    counting = nullptr;
  }
  Till till("list");
  till.add_history(purchases, 3);
  counting = &f.statements_large;
  till.run("purchases_list", {{"authToken", till.token}});
  counting = nullptr;

  auto t0 = Clock::now();
  std::size_t bytes = 0;
  for (int r = 0; r < rounds; ++r) bytes += till.run("purchases_list", {{"authToken", till.token}}).size();
  f.command = seconds_since(t0) / rounds;

  // The same rows and sums read bare, each column fetched once.
  sqlite3* db = till.raw;
  Stmt begin(db, "BEGIN"), commit(db, "COMMIT");
  Stmt receipts(db, "SELECT id, created_at, supplier_id, supplier_name, total, note, document_date, amount_paid, "
                    "discount, user_id, user_name FROM purchase_receipts ORDER BY created_at DESC, id DESC");
  Stmt items(db, "SELECT purchase_id, product_id, name, quantity, unit_cost, total, cases, units_per_case, "
                 "loose_units, expiry_date, sale_price FROM purchase_items ORDER BY id");
  Stmt terms(db, "SELECT purchase_id, payload FROM purchase_invoice_terms");
  Stmt paid(db, "SELECT purchase_id, SUM(amount) FROM purchase_payment_allocations GROUP BY purchase_id");
  Stmt returned(db, "SELECT source_purchase_id, SUM(total) FROM purchase_returns WHERE source_purchase_id IS NOT "
                    "NULL GROUP BY source_purchase_id");
  Stmt refunded(db, "SELECT r.source_purchase_id, SUM(f.amount) FROM purchase_refund_details f JOIN "
                    "purchase_returns r ON r.id = f.return_id WHERE r.source_purchase_id IS NOT NULL GROUP BY "
                    "r.source_purchase_id");
  Stmt credit(db, "SELECT purchase_id, amount FROM purchase_credit_allocations");
  Stmt left(db, "SELECT l.purchase_id, b.product_id, SUM(b.remaining_quantity) FROM inventory_batches b JOIN "
                "purchase_batch_links l ON l.batch_id = b.id GROUP BY l.purchase_id, b.product_id");
  std::size_t sink = 0;
  auto read_all = [&](Stmt& s) {
    while (sqlite3_step(s.s) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(s.s); ++i) sink += static_cast<std::size_t>(sqlite3_column_bytes(s.s, i));
    sqlite3_reset(s.s);
  };
  t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    begin.step();
    for (Stmt* s : {&receipts, &items, &terms, &paid, &returned, &refunded, &credit, &left}) read_all(*s);
    commit.step();
  }
  f.bare = seconds_since(t0) / rounds;
  if (sink == 0 || bytes == 0) std::printf("nothing read\n");
  return f;
}

struct AttachmentFigures {
  double command = 0, bare = 0;
};

AttachmentFigures attachment_figures(int rounds) {
  Till till("attachment");
  const std::string purchase = till.post_five_lines();
  std::vector<std::uint8_t> pdf(8 * 1024 * 1024);
  const std::string head = "%PDF-1.7\n";
  for (std::size_t i = 0; i < pdf.size(); ++i)
    pdf[i] = i < head.size() ? static_cast<std::uint8_t>(head[i]) : static_cast<std::uint8_t>(i * 31 % 251);
  const std::string text = json{{"purchaseId", purchase}, {"fileName", "facture.pdf"},
                                {"mimeType", "application/pdf"}, {"content", pdf}, {"authToken", till.token}}
                               .dump();
  AttachmentFigures f;
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    const json added = json::parse(till.run("purchase_attachment_add", json::parse(text)));
    const std::string reply =
        till.run("purchase_attachment_read", {{"attachmentId", added["id"]}, {"authToken", till.token}});
    if (reply.size() < pdf.size()) std::printf("short reply\n");
  }
  f.command = seconds_since(t0) / rounds;

  sqlite3* db = till.raw;
  Stmt insert(db, "INSERT INTO purchase_attachments (id, purchase_id, file_name, mime_type, byte_size, sha256, "
                  "content, uploaded_at, uploaded_by, uploaded_by_name) VALUES (?1, ?2, 'f.pdf', 'application/pdf', "
                  "8388608, ?3, ?4, 't', 'u', 'n')");
  Stmt select(db, "SELECT content FROM purchase_attachments WHERE id = ?1");
  t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    const json parsed = json::parse(text);
    const auto bytes = parsed["content"].get<std::vector<std::uint8_t>>();
    const std::string digest = kr::sha256_digest(std::span<const unsigned char>(bytes.data(), bytes.size()));
    const std::string id = "bare-" + std::to_string(r);
    insert.text(1, id).text(2, purchase).text(3, digest);
    sqlite3_bind_blob(insert.s, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    insert.step();
    select.text(1, id);
    if (sqlite3_step(select.s) != SQLITE_ROW || sqlite3_column_bytes(select.s, 0) != static_cast<int>(bytes.size()))
      std::printf("blob not read back\n");
    sqlite3_reset(select.s);
  }
  f.bare = seconds_since(t0) / rounds;
  return f;
}

}  // namespace

int main() {
  // Before any connection opens.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection));
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int corrections = quick ? 200 : 2000;
  const int history = 100000;
  const int listed = 20000;
  // Both tills open side by side, blocks of corrections taken in turns, so
  // that a slower stretch of the machine (a checkpoint, a neighbour's
  // writes) weighs on both.
  constexpr int kBlock = 50;
  CorrectionTill on_empty(0), on_history(history);
  const auto times = kr::bench::rotating_rounds_us(
      corrections / kBlock, [&](int) { on_empty.corrections(kBlock); },
      [&](int) { on_history.corrections(kBlock); });
  const double empty = kr::bench::median_of(times[0]) / 1e6, full = kr::bench::median_of(times[1]) / 1e6;
  const double history_ratio = kr::bench::median_turn_ratio(times[1], times[0], 2);
  std::printf("purchase_update (5 lines): %.0f/s on an empty history, %.0f/s among %d purchases (median blocks of %d "
              "in turns)\n",
              kBlock / empty, kBlock / full, history, kBlock);
  const ListFigures list = list_figures(listed, quick ? 2 : 10);
  std::printf("purchases_list of %d three-line purchases: %.1f ms; bare read: %.1f ms; statements: %d at 200, %d at "
              "%d\n",
              listed, list.command * 1000, list.bare * 1000, list.statements_small, list.statements_large, listed);
  const AttachmentFigures att = attachment_figures(quick ? 2 : 5);
  std::printf("8 MiB attachment add + read: %.0f ms; parse + SHA-256 + blob insert and select: %.0f ms\n",
              att.command * 1000, att.bare * 1000);
  std::printf("update history/empty: %.2f (target <= 1.2); list command/bare: %.2f (target <= 3), statements %s; "
              "attachment command/bare: %.2f (target <= 3)\n",
              history_ratio, list.command / list.bare,
              list.statements_small == 0                        ? "NOT COUNTED"
              : list.statements_small == list.statements_large ? "constant"
                                                                : "GROWING",
              att.command / att.bare);
  return history_ratio <= 1.2 && list.command / list.bare <= 3 && list.statements_small > 0 &&
                 list.statements_small == list.statements_large &&
                 att.command / att.bare <= 3
             ? 0
             : 1;
}
