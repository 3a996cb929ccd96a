#include "db/sales/sales_figures_rows.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unordered_map>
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

// The categories the figures give the lines of the sales, their products
// looked up as the sales come: by id, and for a line whose product is gone
// by name, the table's last row of that name (as the whole catalogue read
// in its order, later rows winning, always found them). Each id and name is
// looked up once, a batch of sales' worth at a time, so a day's dashboard
// reads a few dozen rows and a year no more than the articles it sold.
class Categories {
 public:
  explicit Categories(db::Connection& c) : c_(c) {}

  // Looks up what the batch's lines need that is not known yet.
  void prepare(const std::vector<reports::ReportSale>& batch) {
    std::set<std::string> ids;
    for (const auto& s : batch)
      for (const auto& it : s.items)
        if (!by_id_.contains(it.id)) ids.insert(it.id);
    if (!ids.empty()) {
      for (const auto& id : ids) by_id_.emplace(id, std::nullopt);
      c_.each(c_.pick(kById, kByIdPg), {json_texts(ids)}, [&](const db::Row& r) {
        const auto p = read_product(r);
        by_id_[p.id] = p.category.value_or(std::string());
      });
    }
    std::set<std::string> names;
    for (const auto& s : batch)
      for (const auto& it : s.items)
        if (!by_id_.at(it.id).has_value() && !by_name_.contains(it.name))
          names.insert(it.name);
    if (names.empty()) return;
    for (const auto& n : names) by_name_.emplace(n, std::nullopt);
    c_.each(c_.pick(kByName, kByNamePg), {json_texts(names)}, [&](const db::Row& r) {
      const auto p = read_product(r);
      by_name_[p.name] = p.category.value_or(std::string());
    });
  }

  const std::string& of(const reports::ReportSaleItem& it) const {
    static const std::string kNone;
    const auto& by_id = by_id_.at(it.id);
    if (by_id) return *by_id;
    const auto found = by_name_.find(it.name);
    return found != by_name_.end() && found->second ? *found->second : kNone;
  }

 private:
  db::Connection& c_;
  // The category of each product looked up by id ("" for a product without
  // one), none for an id no product holds.
  std::unordered_map<std::string, std::optional<std::string>> by_id_;
  std::unordered_map<std::string, std::optional<std::string>> by_name_;
};

}  // namespace

SalesFigures sales_figures_rows(db::DbState& db, const std::string& from, const std::string& to,
                                std::optional<reports::Aggregation> aggregation) {
  // The sales of the range are reduced and summed a batch at a time: a
  // year of history holds one batch, not every sale of it.
  constexpr std::size_t kBatch = 2000;
  reports::ReportAggregator report(from, to, aggregation);
  db::read_only(db, [&](db::Connection& c) {
    Categories categories(c);
    std::vector<reports::ReportSale> batch;
    batch.reserve(kBatch);
    const auto flush = [&] {
      categories.prepare(batch);
      for (const auto& s : batch) report.add(s, [&](const reports::ReportSaleItem& it) -> const std::string& {
          return categories.of(it);
        });
      batch.clear();
    };
    sales::each_sale_between_dates(c, from, to, [&](Sale&& s) {
      batch.push_back(reduce(std::move(s)));
      if (batch.size() == kBatch) flush();
      return true;
    });
    flush();
  });
  return report.finish();
}

}  // namespace kr::sales
