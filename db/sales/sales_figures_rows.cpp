#include "db/sales/sales_figures_rows.h"

#include <utility>
#include <vector>

#include "db/sales/sale_reads.h"

namespace kr::sales {
namespace {

reports::ReportSale reduce(Sale&& s) {
  reports::ReportSale r;
  r.timestamp = std::move(s.timestamp);
  r.items.reserve(s.items.size());
  for (SaleItem& it : s.items)
    r.items.push_back(reports::ReportSaleItem{it.cost, std::move(it.id), std::move(it.name), it.quantity, it.price});
  r.paymentMethod = std::move(s.paymentMethod);
  r.cashierName = std::move(s.cashierName);
  r.cashierId = std::move(s.cashierId);
  r.businessDate = std::move(s.businessDate);
  r.refundedItems = std::move(s.refundedItems);
  r.total = s.total;
  r.fullyRefunded = s.fullyRefunded.value_or(false);
  return r;
}

}  // namespace

SalesFigures sales_figures_rows(db::DbState& db, const std::string& from, const std::string& to,
                                std::optional<reports::Aggregation> aggregation) {
  std::vector<Sale> rows = sales_between_dates(db, from, to);
  std::vector<reports::ReportSale> reduced;
  reduced.reserve(rows.size());
  for (Sale& s : rows) reduced.push_back(reduce(std::move(s)));
  rows.clear();
  const auto products = db.run([](db::Connection& c) {
    return c.list("SELECT id, name, category FROM products", {}, [](const db::Row& r) {
      return reports::ReportProduct{r.text(0), r.text(1), r.opt_text(2)};
    });
  });
  return reports::aggregate_report_days(reduced, products, from, to, aggregation);
}

}  // namespace kr::sales
