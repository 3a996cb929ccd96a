/*
 * Rebuilds exchange documents from the exchange row, its return document and its replacement sale.
 * Both readers share the column list and the row mapping, but the list loads the returns once into
 * a map, while the single read fetches its one return by id. A missing part throws, so no
 * half-filled exchange is handed out.
 */
#include "db/sales/customer_exchange_reads.h"

#include <unordered_map>

#include "db/error.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/sale_store.h"

namespace kr::sales {
namespace {

// The order of the columns fixes the positions read in exchange_row, so a change to one needs the
// same change to the other. The trailing space lets ORDER BY or WHERE follow directly.
constexpr const char* kExchangeColumns =
    "SELECT id,number,source_sale_id,return_id,replacement_sale_id,issued_at,operator_id,operator_name,reason,"
    "settlement_method,returned_total,replacement_total,difference FROM customer_exchanges ";

// Carries return_id, for which CustomerExchange has no field, until the document itself is
// attached.
struct ExchangeRow {
  CustomerExchange exchange;
  std::string returnId;
};

ExchangeRow exchange_row(const db::Row& r) {
  ExchangeRow x;
  x.exchange.id = r.text(0);
  x.exchange.number = r.text(1);
  x.exchange.sourceSaleId = r.text(2);
  x.returnId = r.text(3);
  x.exchange.replacementSaleId = r.text(4);
  x.exchange.issuedAt = r.text(5);
  x.exchange.operatorId = r.text(6);
  x.exchange.operatorName = r.text(7);
  x.exchange.reason = r.text(8);
  x.exchange.settlementMethod = r.text(9);
  x.exchange.returnedTotal = r.real(10);
  x.exchange.replacementTotal = r.real(11);
  x.exchange.difference = r.real(12);
  return x;
}

// The replacement sale, by primary key: the history of sales is far larger
// than the exchanges.
void attach_replacement(db::Connection& c, CustomerExchange& x) {
  std::optional<Sale> replacement = sale_get(c, x.replacementSaleId);
  if (!replacement) fail("Exchange " + x.number + " has no replacement sale");
  x.replacementSale = std::move(*replacement);
}

}  // namespace

std::vector<CustomerExchange> customer_exchanges_read(db::DbState& db) {
  return db.transact([](db::Connection& c) {
    auto rows = c.list(std::string(kExchangeColumns) + "ORDER BY issued_at DESC,number DESC", {}, exchange_row);
    std::vector<CustomerExchange> out;
    if (rows.empty()) return out;
    std::unordered_map<std::string, CustomerReturn> returns;
    for (auto& d : customer_returns_read_tx(c)) returns.emplace(d.id, std::move(d));
    out.reserve(rows.size());
    for (auto& row : rows) {
      CustomerExchange& x = row.exchange;
      const auto doc = returns.find(row.returnId);
      if (doc == returns.end()) fail("Exchange " + x.number + " has no return document");
      // Copied, not moved, so the map's document stays whole if another row names the same return.
      x.returnDocument = doc->second;
      attach_replacement(c, x);
      out.push_back(std::move(x));
    }
    return out;
  });
}

std::optional<CustomerExchange> customer_exchange_get(db::Connection& c, const std::string& id) {
  auto row = c.optional(c.render(std::string(kExchangeColumns) + "WHERE id = {p1}"), {id}, exchange_row);
  if (!row) return std::nullopt;
  CustomerExchange& x = row->exchange;
  std::optional<CustomerReturn> doc = customer_return_get(c, row->returnId);
  if (!doc) fail("Exchange " + x.number + " has no return document");
  x.returnDocument = std::move(*doc);
  attach_replacement(c, x);
  // `x` is a reference into `row`, so a plain `return x` would copy the whole exchange.
  return std::move(x);
}

}  // namespace kr::sales
