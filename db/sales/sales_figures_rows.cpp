#include "db/sales/sales_figures_rows.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "db/read/reader.h"
#include "db/sales/customer_return_reads.h"
#include "db/sales/returned_value.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "db/util/date_format.h"

namespace kr::sales {
namespace {

// A sale counts whole on its own day: what its refunds take back counts on
// the days they were made (returns_between), so a closed day's figures stay
// as they were closed. Only refund marks that no return document carries
// (refunds recorded before there were any) are read off the sale itself:
// `carried` holds the lines its return documents take back, none when it
// has no return document.
reports::ReportSale reduce(Sale&& s, const std::set<std::string>* carried) {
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
  if (!carried) {
    r.refundedItems = std::move(s.refundedItems);
    r.fullyRefunded = s.fullyRefunded.value_or(false);
  } else if (s.refundedItems) {
    // A line given back before the documents (an older application's
    // refund) stays off the sale's day once a later line has a document.
    std::vector<std::string> older;
    for (auto& id : *s.refundedItems)
      if (!carried->contains(id)) older.push_back(std::move(id));
    if (!older.empty()) r.refundedItems = std::move(older);
  }
  r.total = s.total;
  r.stampDuty = s.stampDuty;
  return r;
}

// The sales among `batch` whose refunds are carried by return documents,
// with the lines those documents take back, and among them those whose
// every return falls in the days [lo, hi].
struct Returned {
  std::map<std::string, std::set<std::string>> carried;
  std::set<std::string> within;
};
Returned sales_with_returns(db::Connection& c, const std::vector<Sale>& batch, const std::string& lo,
                            const std::string& hi) {
  std::set<std::string> marked;
  for (const auto& s : batch)
    if (s.fullyRefunded.value_or(false) || (s.refundedItems && !s.refundedItems->empty())) marked.insert(s.id);
  Returned out;
  if (marked.empty()) return out;
  constexpr std::string_view kDay = "COALESCE(NULLIF(business_date, ''), substr(issued_at, 1, 10))";
  c.each(c.pick(fmt::format("SELECT source_sale_id, MIN({0}), MAX({0}) FROM customer_returns WHERE source_sale_id "
                            "IN (SELECT value FROM json_each(?1)) GROUP BY source_sale_id",
                            kDay),
                fmt::format("SELECT source_sale_id, MIN({0}), MAX({0}) FROM customer_returns WHERE source_sale_id "
                            "IN (SELECT jsonb_array_elements_text($1::text::jsonb)) GROUP BY source_sale_id",
                            kDay)),
         {nlohmann::json(marked).dump()}, [&](const db::Row& r) {
           out.carried[r.text(0)];
           if (r.text(1) >= lo && r.text(2) <= hi) out.within.insert(r.text(0));
         });
  if (out.carried.empty()) return out;
  c.each(c.pick("SELECT d.source_sale_id, l.product_id FROM customer_return_lines l JOIN customer_returns d ON "
                "d.id = l.return_id WHERE d.source_sale_id IN (SELECT value FROM json_each(?1))",
                "SELECT d.source_sale_id, l.product_id FROM customer_return_lines l JOIN customer_returns d ON "
                "d.id = l.return_id WHERE d.source_sale_id IN (SELECT jsonb_array_elements_text($1::text::jsonb))"),
         {nlohmann::json(marked).dump()}, [&](const db::Row& r) { out.carried[r.text(0)].insert(r.text(1)); });
  return out;
}

// A sale taken back whole by returns made within the range is no ticket of
// it: its amounts still count, on its day and on theirs.
reports::ReportSale reduce(Sale&& s, const Returned& returned) {
  const auto lines = returned.carried.find(s.id);
  const bool carried = lines != returned.carried.end();
  const bool whole_in_range = carried && s.fullyRefunded.value_or(false) && returned.within.contains(s.id);
  reports::ReportSale r = reduce(std::move(s), carried ? &lines->second : nullptr);
  r.ticketless = whole_in_range;
  return r;
}

// The customer returns made on the range's days, each as money paid back on
// the lines it takes back (at the cost and rate of the lines sold), on its
// own day, by whoever made it.
std::vector<reports::ReportSale> returns_between(db::Connection& c, const std::string& from, const std::string& to) {
  const auto docs = customer_returns_of_days(c, from < to ? from : to, from < to ? to : from);
  std::vector<reports::ReportSale> out;
  out.reserve(docs.size());
  // The sales they return, looked up a batch of documents at a time.
  constexpr std::size_t kBatch = 500;
  for (std::size_t first = 0; first < docs.size(); first += kBatch) {
    const std::size_t end = std::min(docs.size(), first + kBatch);
    std::vector<std::string> ids;
    for (std::size_t i = first; i < end; ++i) ids.push_back(docs[i].sourceSaleId);
    std::unordered_map<std::string, Sale> sold;
    for (auto& s : sales_of_ids(c, ids)) {
      std::string id = s.id;
      sold.emplace(std::move(id), std::move(s));
    }
    for (std::size_t i = first; i < end; ++i) {
      const CustomerReturn& doc = docs[i];
      const auto found = sold.find(doc.sourceSaleId);
      const Sale* sale = found == sold.end() ? nullptr : &found->second;
      reports::ReportSale r;
      r.timestamp = doc.issuedAt;
      r.businessDate = doc.businessDate;
      r.paymentMethod = doc.refundMethod;
      r.cashierName = doc.operatorName;
      r.cashierId = doc.operatorId;
      r.total = -doc.total;
      for (const auto& line : doc.lines) {
        reports::ReportSaleItem it;
        it.id = line.productId;
        it.name = line.description;
        it.quantity = -line.quantity;
        it.price = line.unitAmount;
        if (const SaleItem* from_sale = sale ? returned_line_of(line, sale->items) : nullptr) {
          it.unitCost = from_sale->cost;
          it.vatRate = from_sale->vatRate;
        }
        r.items.push_back(std::move(it));
      }
      out.push_back(std::move(r));
    }
  }
  return out;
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
  const bool dated = is_date_text(from) && is_date_text(to);
  db::read_only(db, [&](db::Connection& c) {
    Categories categories(c);
    const auto add = [&](const std::vector<reports::ReportSale>& reduced) {
      categories.prepare(reduced);
      for (const auto& s : reduced) report.add(s, [&](const reports::ReportSaleItem& it) -> const std::string& {
          return categories.of(it);
        });
    };
    std::vector<Sale> batch;
    batch.reserve(kBatch);
    const std::string lo = from < to ? from : to, hi = from < to ? to : from;
    const auto flush = [&] {
      const Returned returned = dated ? sales_with_returns(c, batch, lo, hi) : Returned{};
      std::vector<reports::ReportSale> reduced;
      reduced.reserve(batch.size());
      for (Sale& s : batch) reduced.push_back(reduce(std::move(s), returned));
      batch.clear();
      add(reduced);
    };
    sales::each_sale_between_dates(c, from, to, [&](Sale&& s) {
      batch.push_back(std::move(s));
      if (batch.size() == kBatch) flush();
      return true;
    });
    flush();
    if (dated) add(returns_between(c, from, to));
  });
  return report.finish();
}

}  // namespace kr::sales
