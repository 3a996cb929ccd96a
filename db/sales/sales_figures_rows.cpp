#include "db/sales/sales_figures_rows.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "db/read/reader.h"
#include "db/sales/sale_reads.h"

namespace kr::sales {
namespace {

reports::ReportSale reduce(Sale&& s) {
  reports::ReportSale r;
  r.timestamp = std::move(s.timestamp);
  r.items.reserve(s.items.size());
  for (SaleItem& it : s.items)
    r.items.push_back(
        reports::ReportSaleItem{it.cost, std::move(it.id), std::move(it.name), it.quantity, it.price, it.vatRate});
  r.paymentMethod = std::move(s.paymentMethod);
  r.cashierName = std::move(s.cashierName);
  r.cashierId = std::move(s.cashierId);
  r.businessDate = std::move(s.businessDate);
  r.refundedItems = std::move(s.refundedItems);
  r.total = s.total;
  r.stampDuty = s.stampDuty;
  r.fullyRefunded = s.fullyRefunded.value_or(false);
  return r;
}

// Product rows in the order of the table (later rows win a shared name, as
// the figures have always read them), by a JSON array of texts bound as one
// parameter.
constexpr std::string_view kById =
    "SELECT id, name, category FROM products WHERE id IN (SELECT value FROM json_each(?1)) ORDER BY rowid";
constexpr std::string_view kByIdPg =
    "SELECT id, name, category FROM products WHERE id IN (SELECT jsonb_array_elements_text($1::text::jsonb)) "
    "ORDER BY ctid";
constexpr std::string_view kByName =
    "SELECT id, name, category FROM products WHERE name IN (SELECT value FROM json_each(?1)) ORDER BY rowid";
constexpr std::string_view kByNamePg =
    "SELECT id, name, category FROM products WHERE name IN (SELECT jsonb_array_elements_text($1::text::jsonb)) "
    "ORDER BY ctid";

std::string json_texts(const std::set<std::string>& texts) {
  return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

reports::ReportProduct read_product(const db::Row& r) { return reports::ReportProduct{r.text(0), r.text(1), r.opt_text(2)}; }

// The products the figures can look up: those the sales' lines name by id,
// then, for a line whose product is gone, every product of that line's
// name. A day's dashboard reads a few dozen rows, not the whole catalogue,
// and finds what it found in it.
std::vector<reports::ReportProduct> products_named(db::Connection& c, const std::vector<reports::ReportSale>& sales) {
  std::set<std::string> ids;
  for (const auto& s : sales)
    for (const auto& it : s.items) ids.insert(it.id);
  if (ids.empty()) return {};
  std::vector<reports::ReportProduct> out =
      c.list(c.pick(kById, kByIdPg), {json_texts(ids)}, read_product);
  std::set<std::string_view> found;
  for (const auto& p : out) found.insert(p.id);
  std::set<std::string> names;
  for (const auto& s : sales)
    for (const auto& it : s.items)
      if (!found.contains(it.id)) names.insert(it.name);
  if (names.empty()) return out;
  // After the rows found by id: for these names, the last of the table's
  // rows of that name is the last one in the list, as before.
  auto more = c.list(c.pick(kByName, kByNamePg), {json_texts(names)}, read_product);
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return out;
}

}  // namespace

SalesFigures sales_figures_rows(db::DbState& db, const std::string& from, const std::string& to,
                                std::optional<reports::Aggregation> aggregation) {
  std::vector<Sale> rows = sales_between_dates(db, from, to);
  std::vector<reports::ReportSale> reduced;
  reduced.reserve(rows.size());
  for (Sale& s : rows) reduced.push_back(reduce(std::move(s)));
  rows.clear();
  const auto products = db::read_only(db, [&](db::Connection& c) { return products_named(c, reduced); });
  return reports::aggregate_report_days(reduced, products, from, to, aggregation);
}

}  // namespace kr::sales
