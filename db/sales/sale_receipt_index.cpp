#include "db/sales/sale_receipt_index.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/sales/receipt_code.h"
#include "db/sales/sale_row.h"

namespace kr::sales {
namespace {

constexpr std::string_view kIndex = "CREATE INDEX IF NOT EXISTS idx_sales_receipt_code ON sales(receipt_code)";

struct IdAndTime {
  std::string id;
  std::string timestamp;
};

std::vector<IdAndTime> uncoded_sales(db::Connection& c) {
  return c.list("SELECT id, timestamp FROM sales WHERE receipt_code IS NULL", {},
                [](const db::Row& r) { return IdAndTime{r.text(0), r.text(1)}; });
}

}  // namespace

void install_sale_receipt_index(db::Connection& c) {
  c.batch(kIndex);
  const auto rows = uncoded_sales(c);
  if (rows.empty()) return;
  if (c.is_sqlite()) {
    for (const auto& r : rows)
      c.execute("UPDATE sales SET receipt_code = ?1 WHERE id = ?2", {receipt_code(r.id), r.id});
    return;
  }
  // PostgreSQL: a few hundred rows per round trip.
  constexpr std::size_t kChunk = 500;
  for (std::size_t at = 0; at < rows.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, rows.size() - at);
    std::string values;
    std::vector<db::Value> params;
    params.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) values += ',';
      values += fmt::format("(${}::text,${}::text)", 2 * i + 1, 2 * i + 2);
      params.emplace_back(rows[at + i].id);
      params.emplace_back(receipt_code(rows[at + i].id));
    }
    c.execute(fmt::format("UPDATE sales SET receipt_code = v.code FROM (VALUES {}) AS v(id, code) WHERE sales.id = v.id",
                          values),
              params);
  }
}

std::optional<Sale> sale_by_receipt(db::Connection& c, const std::string& code) {
  // One statement, so one read lock: the sales stored under the code and
  // those still without one, newest first; the first that carries the code
  // (stored, or hashed from its id) is the answer. After the opening's
  // back-fill the second set is empty and this is one index probe.
  static const std::string kSqlite = fmt::format(
      "SELECT {}, receipt_code FROM sales WHERE receipt_code = ?1 OR receipt_code IS NULL ORDER BY timestamp DESC",
      kSaleColumns);
  static const std::string kPostgres = fmt::format(
      "SELECT {}, receipt_code FROM sales WHERE receipt_code = $1 OR receipt_code IS NULL ORDER BY timestamp DESC",
      kSaleColumns);
  constexpr int kCodeColumn = 19;
  std::optional<Sale> found;
  const db::Value param{code};
  c.query(c.is_sqlite() ? kSqlite : kPostgres, db::Params(&param, 1), [&](const db::Row& r) {
    const std::optional<std::string> stored = r.opt_text(kCodeColumn);
    if (stored ? *stored != code : receipt_code(r.text(0)) != code) return true;
    found = c.is_sqlite() ? read_sale_row(r) : read_sale_row_pg(r);
    return false;
  });
  return found;
}

}  // namespace kr::sales
