/*
 * Works out what to reorder by joining four sources in memory: the supplier catalogue, active
 * products with a minimum, quantities open on orders and recent sales. Each source is first
 * reduced to a map or group keyed by product id. The main loop then goes through the products,
 * picks one catalogue entry for each, compares the available quantity with a target and rounds the
 * gap up to whole packs. The result is sorted for display and nothing is written back.
 */
#include "db/purchase_orders/reorder_suggestions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "db/open/time_text.h"
#include "db/purchase_orders/supplier_catalog.h"
#include "db/sales/exchange_json.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"

namespace kr::purchase_orders {
namespace {

struct ProductRow {
  std::string id;
  std::string name;
  double stock = 0;
  double min_stock = 0;
};

// Whole UTC days since the epoch; floor rounds down even for times before it, where a plain
// division would round towards zero.
std::int64_t utc_day(SystemTime t) {
  return std::chrono::floor<std::chrono::days>(t.time_since_epoch()).count();
}

// Today plus the lead time; a date past the calendar's last four-digit year
// is written as that year's last day, so a lead time of millions of days
// still gives a suggestion.
std::string expected_date(std::int64_t today, std::int64_t lead_days) {
  static const std::int64_t last = days_from_civil({9999, 12, 31});
  // Compares by subtraction because today + lead_days could overflow for a huge lead time.
  if (lead_days > last - today) return "9999-12-31";
  return date_text(*civil_from_days(today + lead_days));
}

// max that ignores an operand that is not a number.
double larger(double a, double b) {
  // std::max alone would depend on the operand order: with NaN first it returns NaN, with NaN
  // second it returns the other value.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

std::vector<ReorderSuggestion> reorder_suggestions_compute(db::DbState& db) {
  // The groups below hold pointers into this vector, so it must stay unchanged until the
  // suggestions are built.
  const std::vector<SupplierCatalogItem> catalogue = supplier_catalog_load(db);
  const SystemTime now_t = now();
  // 2592000 seconds are 30 days; the velocity below divides by 30.0, so the two must change
  // together.
  const std::string since = db::rfc3339_auto(now_t - std::chrono::seconds(2592000));

  return db.run([&](db::Connection& c) {
    const auto products = c.list(c.pick("SELECT id,name,stock,min_stock FROM products WHERE is_active=1 AND min_stock>0",
                                        "SELECT id,name,stock,min_stock FROM products WHERE is_active=TRUE AND "
                                        "min_stock>0"),
                                 {}, [](const db::Row& r) { return ProductRow{r.text(0), r.text(1), r.real(2), r.real(3)}; });
    // What is still to arrive per product: 10 ordered with 4 received counts 6. Drafts are left
    // out, as they are not yet approved.
    std::unordered_map<std::string, double> on_order;
    c.each("SELECT l.product_id,COALESCE(SUM(l.ordered_quantity-l.received_quantity),0) FROM purchase_order_lines l "
           "JOIN purchase_orders o ON o.id=l.order_id WHERE o.status IN ('approved','sent','partial') "
           "GROUP BY l.product_id",
           {}, [&](const db::Row& r) { on_order[r.text(0)] = r.real(1); });
    std::unordered_map<std::string, double> sold;
    c.each(c.pick("SELECT items_json FROM sales WHERE timestamp>=?1 AND COALESCE(fully_refunded,0)=0",
                  "SELECT items_json FROM sales WHERE timestamp>=$1 AND COALESCE(fully_refunded,FALSE)=FALSE"),
           {since}, [&](const db::Row& r) {
             const auto items = sales::sold_items_of(r.text_view(0));
             if (!items) return;  // unreadable: the sale counts for nothing
             for (const auto& i : *items) sold[i.id] += i.quantity;
           });

    const std::int64_t today = utc_day(now());
    const std::string today_text = date_text(*civil_from_days(today));

    // Active entries by product, each group in the catalogue's order.
    std::unordered_map<std::string, std::vector<const SupplierCatalogItem*>> groups;
    // An inactive entry creates no group, so a product with nothing else is skipped in the loop.
    for (const auto& e : catalogue)
      if (e.active) groups[e.product_id].push_back(&e);

    std::vector<ReorderSuggestion> out;
    for (const auto& p : products) {
      const auto g = groups.find(p.id);
      if (g == groups.end()) continue;
      auto& entries = g->second;
      // Preferred entries come first, then the lower unit cost: a preferred one at 12 beats
      // another at 10. The stable sort leaves equals in catalogue order, which settles ties.
      std::stable_sort(entries.begin(), entries.end(), [](const SupplierCatalogItem* a, const SupplierCatalogItem* b) {
        if (a->preferred != b->preferred) return a->preferred;
        return a->unit_cost < b->unit_cost;
      });
      // A group is created by its first push_back, so it has at least one entry.
      const SupplierCatalogItem& e = *entries.front();
      const auto oo = on_order.find(p.id);
      const double ordered = oo == on_order.end() ? 0 : oo->second;
      const auto so = sold.find(p.id);
      // Averaged over the full 30 days, including days without sales: 60 units sold gives 2 a day.
      const double velocity = (so == sold.end() ? 0 : so->second) / 30.0;
      // Being exactly at the minimum still qualifies: stock 3 plus 2 on order against a minimum of
      // 5 goes on.
      if (p.stock + ordered > p.min_stock) continue;
      // The larger of the entry's own target and the minimum plus expected sales during the lead
      // time. With a minimum of 5, 10 days and 2 a day, that is 25, which overrides an entry
      // target of 20.
      const double target = larger(e.target_stock, p.min_stock + static_cast<double>(e.lead_time_days) * velocity);
      // The small margin keeps a rounding remainder in the sums from asking for a whole extra
      // pack.
      if (p.stock + ordered + 0.0001 >= target) continue;
      // Target 20, stock 3 and 2 on order leave 15; in packs of 6 that is 2.5, so 3 packs.
      const double need_packs = std::ceil((target - p.stock - ordered) / e.units_per_pack);
      // A fractional minimum is rounded up too. If the minimum were 4 packs, the 3 above would
      // become 4, or 24 units.
      const double packs = std::max(std::ceil(e.minimum_order_packs), need_packs);

      ReorderSuggestion s;
      s.catalog_item_id = e.id;
      s.supplier_id = e.supplier_id;
      s.supplier_name = e.supplier_name;
      s.product_id = p.id;
      s.product_name = p.name;
      s.supplier_sku = e.supplier_sku;
      s.current_stock = p.stock;
      s.minimum_stock = p.min_stock;
      s.target_stock = target;
      s.on_order_quantity = ordered;
      s.daily_sales_velocity = velocity;
      s.lead_time_days = e.lead_time_days;
      s.units_per_pack = e.units_per_pack;
      s.minimum_order_packs = e.minimum_order_packs;
      s.suggested_packs = packs;
      s.suggested_quantity = e.units_per_pack * packs;
      s.unit_cost = e.unit_cost;
      s.estimated_total = s.suggested_quantity * e.unit_cost;
      s.expected_date = expected_date(today, e.lead_time_days);
      s.price_valid_until = e.price_valid_until;
      // Dates written year first compare correctly as text. A price valid until today is not yet
      // expired, and one without an end date never is.
      s.price_expired = e.price_valid_until && *e.price_valid_until < today_text;
      out.push_back(std::move(s));
    }
    // Products sharing both names keep the order in which the loop produced them.
    std::stable_sort(out.begin(), out.end(), [](const ReorderSuggestion& a, const ReorderSuggestion& b) {
      if (a.supplier_name != b.supplier_name) return a.supplier_name < b.supplier_name;
      return a.product_name < b.product_name;
    });
    return out;
  });
}

std::string write_reorder_suggestions(const std::vector<ReorderSuggestion>& list) { return json::to_json_text(list); }

}  // namespace kr::purchase_orders
