#include "db/sales/line_pricing.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <fmt/format.h>
#include <map>

#include <nlohmann/json.hpp>

#include "db/cash/business_day.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/product_record.h"
#include "db/error.h"
#include "db/util/date_format.h"
#include "db/frame/sqlite_value_rows.h"
#include "db/pos_options/pos_options.h"
#include "db/stock/stock_locks.h"
#include "db/util/json_text.h"
#include "db/util/timestamp_text.h"

namespace kr::sales {
namespace {

// Cents the till's own arithmetic may lose (shares of a bundle's price).
bool at_least(double price, double floor) { return price >= floor - 0.005 - 1e-9 * std::fabs(floor); }

// Whole packs or groups of `size` in `quantity`. The till multiplies a
// weight by a count (0.7 kg x 3 is 2.0999999999999996), so a quotient a
// binary error short of a whole number counts as that number.
double whole_groups(double quantity, double size) { return std::floor(quantity / size + 1e-9); }

double number_or(const nlohmann::json& j, const char* key, double fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}
bool flag(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}
std::string text_of(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Minutes after midnight of "H:MM" or "HH:MM"; none when unreadable.
std::optional<int> clock_minutes(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  int h = 0, m = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == colon) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    (i < colon ? h : m) = (i < colon ? h : m) * 10 + (text[i] - '0');
  }
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

// The days a window names, read as the till reads them: whole numbers 0
// (Sunday) to 6; none of those means every day.
bool weekday_allowed(const nlohmann::json& days, int day) {
  if (!days.is_array()) return true;
  bool any = false;
  for (const auto& d : days) {
    if (!d.is_number()) continue;
    const double v = d.get<double>();
    if (v != std::floor(v) || v < 0 || v > 6) continue;
    any = true;
    if (v == day) return true;
  }
  return !any;
}

// A rule's repeat window, read once: its weekdays (0 is Sunday) and hours,
// equal or unreadable hours meaning all day.
struct RepeatWindow {
  const nlohmann::json* days = nullptr;
  std::optional<int> from, to;
  bool all_day() const { return !from || !to || *from == *to; }
  bool always() const { return (!days || !days->is_array() || days->empty()) && all_day(); }
};

RepeatWindow repeat_window_of(const nlohmann::json& r) {
  RepeatWindow w;
  if (const auto it = r.find("weekdays"); it != r.end()) w.days = &*it;
  w.from = clock_minutes(text_of(r, "timeFrom"));
  w.to = clock_minutes(text_of(r, "timeTo"));
  return w;
}

// The window at a moment in the shop's time; one that crosses midnight
// holds from its start on an allowed day and before its end on the day
// after one, as the till reads it.
bool window_allows(const RepeatWindow& w, std::int64_t seconds) {
  static const nlohmann::json every_day;
  const nlohmann::json& days = w.days ? *w.days : every_day;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return true;
  const int day = local.tm_wday;
  if (w.all_day()) return weekday_allowed(days, day);
  const int minute = local.tm_hour * 60 + local.tm_min;
  if (*w.from < *w.to) return weekday_allowed(days, day) && minute >= *w.from && minute < *w.to;
  return (weekday_allowed(days, day) && minute >= *w.from) ||
         (weekday_allowed(days, (day + 6) % 7) && minute < *w.to);
}

std::optional<nlohmann::json> setting_json(db::Connection& c, const char* key) {
  auto text = c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {std::string(key)},
                         [](const db::Row& r) { return r.text(0); });
  if (!text) return std::nullopt;
  // Read with the bound of every stored JSON: a value nested past it counts
  // as no rules, as a text that is not JSON does.
  auto j = parse_json_or_discarded(*text);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The prices below an article's own that the shop's rules can give one of
// its units, read on demand and kept for the rest of the sale.
class RuleFloors {
 public:
  RuleFloors(db::Connection& c, const Sale& sale, const std::vector<std::optional<LineArticle>>& articles,
             const PricingRights& rights)
      : c_(c), sale_(sale), articles_(articles), rights_(rights) {}

  // The lowest price the shop's rules other than bundles give a unit of
  // this line.
  double floor_of(const std::string& id, const LineArticle& a, double quantity) {
    double floor = a.price;
    // The offers start from the price the till lists the article at.
    const double listed = listed_price(id, a.price);
    auto lower = [&](double v) {
      if (std::isfinite(v) && v >= 0) floor = std::min(floor, v);
    };
    if (a.wholesale_enabled && a.wholesale_price > 0 && a.wholesale_min_qty > 0 && quantity >= a.wholesale_min_qty)
      lower(a.wholesale_price);
    if (!a.pack_variants_json.empty()) {
      try {
        // Packs are sold whole, as the till sells them: the units beyond the
        // last whole pack are at the article's price.
        for (const auto& v : db::pack_variants_from_json(a.pack_variants_json))
          if (v.size > 0 && v.price > 0 && whole_groups(quantity, v.size) >= 1) {
            const double packs = whole_groups(quantity, v.size);
            lower((packs * v.price + (quantity - packs * v.size) * listed) / quantity);
          }
      } catch (const Error&) {
      }
    }
    if (auto p = price_list_price(id)) lower(*p);
    if (auto p = open_tariff_price(id)) lower(*p);
    if (auto v = listed_average(id)) lower(*v);
    if (auto v = loose_value(id)) lower(*v);
    promotion_floors(id, listed, quantity, lower);
    return floor;
  }

  // The price the till lists an article saved at `saved` at: with
  // weighted-average pricing, the average of its layers' sale prices. Its
  // promotions, quantity offers, units beyond a pack and bundle shares are
  // worked out from it.
  double listed_price(const std::string& id, double saved) { return listed_average(id).value_or(saved); }

  // A bundle's share, the last resort of a line no other rule or right
  // passes: only whole bundles of the sale sell at it, each of their units
  // once over the sale's lines. The units go to the line when `passes`
  // accepts its floor; none when there is no such share.
  template <class Passes>
  bool take_bundle_share(const std::string& id, double price, double quantity, Passes&& passes) {
    auto shares = bundle_floors(id, price, quantity);
    // A bundle another line of the sale already opened, waiting for this
    // article, comes first; then the one whose share is nearest below the
    // line's price: a menu's article must not fill the slot of another menu
    // sharing it at a lower share, which that menu's own line then lacks.
    std::stable_sort(shares.begin(), shares.end(), [](const BundleShare& a, const BundleShare& b) {
      if (a.open != b.open) return a.open;
      return a.floor > b.floor;
    });
    const auto share = std::find_if(shares.begin(), shares.end(), [&](const BundleShare& s) { return passes(s.floor); });
    if (share == shares.end()) return false;
    const double used = bundle_units_used_[share->key] += share->units;
    // The whole bundles this line's units stand for take their other
    // components' units too: those are not another bundle's.
    double& instances = bundle_instances_[share->bundle];
    instances = std::max(instances, std::ceil(used / share->per_bundle - 1e-9));
    return true;
  }

  // A top-up or a repair is priced by the till for each sale (the amount
  // and its fee, the labour and its parts); a service without such a plan
  // sells at its price, as an article does.
  bool priced_per_sale(const std::string& id) {
    if (!plans_) {
      plans_ = setting_json(c_, "service-plans-v1").value_or(nlohmann::json::object());
      if (!plans_->is_object()) plans_ = nlohmann::json::object();
    }
    auto it = plans_->find(id);
    if (it == plans_->end() || !it->is_object()) return false;
    const std::string kind = text_of(*it, "kind");
    return kind == "topup" || kind == "repair";
  }

  // The most a customer may be given back for a unit without the free-price
  // right: the article's price, or the average the catalogue lists it at.
  double return_ceiling(const std::string& id, double price) {
    const auto v = listed_average(id);
    return v ? std::max(price, *v) : price;
  }

 private:
  std::optional<double> price_list_price(const std::string& id) {
    if (!sale_.clientId || sale_.clientId->empty()) return std::nullopt;
    const std::string day = sale_.businessDate.value_or(sale_.timestamp.substr(0, 10));
    // The till prices the line from the customer's winning list, the one of
    // highest priority, not the cheapest of them. Among lists of that
    // priority (the till then orders by name, which collations may order
    // otherwise) the lowest price is the floor.
    std::optional<std::int64_t> top;
    std::optional<double> price;
    c_.each(c_.render("SELECT l.priority, i.price FROM price_list_items i JOIN price_lists l ON l.id = i.price_list_id "
                      "JOIN contact_price_lists cl ON cl.price_list_id = l.id WHERE cl.contact_id = {p1} "
                      "AND i.product_id = {p2} AND l.active = {p3} AND l.archived_at IS NULL "
                      "AND (l.effective_from IS NULL OR l.effective_from = '' OR SUBSTR(l.effective_from, 1, 10) <= {p4}) "
                      "AND (l.effective_to IS NULL OR l.effective_to = '' OR SUBSTR(l.effective_to, 1, 10) >= {p4})"),
            {*sale_.clientId, id, true, day}, [&](const db::Row& r) {
              const std::int64_t priority = r.i64(0);
              const double p = r.real(1);
              if (!top || priority > *top) {
                top = priority;
                price = p;
              } else if (priority == *top && p < *price) {
                price = p;
              }
            });
    return price;
  }

  // A list that names no customer is a tariff the cashier picks for a line,
  // whoever buys: any of those in force may price it, so the lowest is the floor.
  std::optional<double> open_tariff_price(const std::string& id) {
    const std::string day = sale_.businessDate.value_or(sale_.timestamp.substr(0, 10));
    return c_.one(c_.render("SELECT MIN(i.price) FROM price_list_items i JOIN price_lists l ON l.id = i.price_list_id "
                            "WHERE i.product_id = {p1} AND l.active = {p2} AND l.archived_at IS NULL "
                            "AND (l.effective_from IS NULL OR l.effective_from = '' OR SUBSTR(l.effective_from, 1, 10) <= {p3}) "
                            "AND (l.effective_to IS NULL OR l.effective_to = '' OR SUBSTR(l.effective_to, 1, 10) >= {p3}) "
                            "AND NOT EXISTS (SELECT 1 FROM contact_price_lists cl WHERE cl.price_list_id = l.id)"),
                  {id, true, day}, [](const db::Row& r) { return r.opt_real(0); });
  }

  // With weighted-average pricing on, the till sells an article at the
  // average of its batches' sale prices, as the catalogue lists it: that is
  // the shop's own price for it, not a lower one the cashier chose.
  std::optional<double> listed_average(const std::string& id) {
    if (!weighted_) weighted_ = pos::pos_options_read(c_).weighted_average_pricing;
    if (!*weighted_) return std::nullopt;
    if (auto it = averages_.find(id); it != averages_.end()) return it->second;
    return averages_[id] = db::batch_weighted_sale_price(c_, id);
  }

  std::optional<double> loose_value(const std::string& id) {
    if (!loose_) loose_ = setting_json(c_, "loose-sale-values-v1").value_or(nlohmann::json::object());
    if (!loose_->is_object()) return std::nullopt;
    auto it = loose_->find(id);
    if (it == loose_->end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  }

  // A rule holds while it is active, within its days and its repeat
  // window, and its campaign, when it names one, exists, is active, is not
  // archived and is within its days and window.
  bool holds(const nlohmann::json& rule) {
    if (!rule.is_object() || !flag(rule, "active") || !within_days(rule) || !within_window(rule)) return false;
    const std::string campaign = text_of(rule, "campaignId");
    if (campaign.empty()) return true;
    for (const auto& c : rule_list("campaigns"))
      if (c.is_object() && text_of(c, "id") == campaign)
        return flag(c, "active") && !flag(c, "archived") && within_days(c) && within_window(c);
    return false;
  }

  // The repeat window at the sale's moment, with an hour's grace before it
  // (the till prices a line when it is added, and a cart can wait) and a
  // few minutes after (another till's clock): a Tuesday evening's price is
  // not Monday morning's. A sale whose moment does not read is not judged.
  bool within_window(const nlohmann::json& r) {
    const RepeatWindow w = repeat_window_of(r);
    if (w.always()) return true;
    if (!sale_moment_) sale_moment_ = parse_rfc3339_instant(sale_.timestamp);
    if (!*sale_moment_) return true;
    // Minute by minute over the grace: a window of a few minutes is not
    // stepped over.
    for (std::int64_t before = -5; before <= 60; ++before)
      if (window_allows(w, (*sale_moment_)->seconds - before * 60)) return true;
    return false;
  }

  // Its start and end dates (local, as written) against the day of the
  // sale's moment in the shop's time, as the till judges them, with a day's
  // grace either side for a till whose clock is off: a rule that ended last
  // month, or starts next month, gives no price. A business day left open
  // past midnight is not that day: judged by it, an offer ended since still
  // priced the sale, and one begun since was refused. A date that is not
  // written as one sets no bound.
  bool within_days(const nlohmann::json& r) {
    const std::string day = sale_day();
    if (!is_date_text(day)) return true;
    const std::string starts = text_of(r, "startsAt").substr(0, 10), ends = text_of(r, "endsAt").substr(0, 10);
    if (is_date_text(starts) && starts > cash::day_after(day)) return false;
    if (is_date_text(ends) && cash::day_after(ends) < day) return false;
    return true;
  }

  std::string sale_day() {
    if (!sale_moment_) sale_moment_ = parse_rfc3339_instant(sale_.timestamp);
    if (*sale_moment_) {
      const std::time_t t = static_cast<std::time_t>((*sale_moment_)->seconds);
      std::tm local{};
      char text[16];
      if (localtime_r(&t, &local) && std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 10) return text;
    }
    return sale_.businessDate.value_or(sale_.timestamp.substr(0, 10));
  }

  const nlohmann::json& rules() {
    if (!rules_) {
      rules_ = setting_json(c_, "sales-rules-v1").value_or(nlohmann::json::object());
      if (!rules_->is_object()) rules_ = nlohmann::json::object();
    }
    return *rules_;
  }

  // One list of the rules ("promotions", "bundles", "campaigns") where it
  // lies, empty when the settings hold none: every line below its price
  // reads them, and a copy per line would copy the whole list each time.
  const nlohmann::json& rule_list(const char* key) {
    static const nlohmann::json none = nlohmann::json::array();
    const auto& all = rules();
    const auto it = all.find(key);
    return it != all.end() && it->is_array() ? *it : none;
  }

  double retail_of(const std::string& id) {
    auto it = prices_.find(id);
    if (it != prices_.end()) return it->second;
    const double p = listed_price(id, c_.optional(c_.render("SELECT price FROM products WHERE id = {p1}"), {id},
                                                  [](const db::Row& r) { return r.real(0); })
                                          .value_or(0));
    prices_.emplace(id, p);
    return p;
  }

  template <class Lower>
  void promotion_floors(const std::string& id, double price, double quantity, Lower&& lower) {
    const auto& promotions = rule_list("promotions");
    for (const auto& p : promotions) {
      if (!p.is_object() || text_of(p, "productId") != id || !holds(p)) continue;
      const std::string mode = text_of(p, "mode");
      const double value = number_or(p, "value", 0);
      if (mode == "percent") lower(std::max(0.0, price * (1 - value / 100)));
      else if (mode == "quantity") {
        const auto offer = p.value("quantityOffer", nlohmann::json());
        if (!offer.is_object()) continue;
        // Only whole groups are sold at the offer's price, the rest of the
        // line at the article's: the unit floor is the line's average.
        if (text_of(offer, "kind") == "buy-get-free") {
          const double buy = number_or(offer, "buy", 0), free = number_or(offer, "free", 0);
          if (buy + free > 0 && whole_groups(quantity, buy + free) >= 1) {
            const double groups = whole_groups(quantity, buy + free);
            lower(price * (quantity - groups * free) / quantity);
          }
        } else {
          const double size = number_or(offer, "size", 0);
          if (size > 0 && whole_groups(quantity, size) >= 1) {
            const double groups = whole_groups(quantity, size);
            lower((groups * number_or(offer, "price", price) + (quantity - groups * size) * price) / quantity);
          }
        }
      } else {
        lower(std::max(0.0, value));
      }
    }
  }

  struct BundleShare {
    double floor;
    std::string key;  // the bundle and the component
    double units;     // of this line at the share
    std::size_t bundle;
    double per_bundle;  // units of this line's article in one bundle
    bool open;          // a whole bundle taken by another line waits for these units
  };

  // The share a bundle gives a unit of `id` at `unit_price`, by the
  // components' prices, or by their units when they are worth nothing.
  double bundle_share_of(const nlohmann::json& bundle, const std::string& id, double unit_price) {
    double worth = 0, units = 0;
    for (const auto& comp : bundle.value("components", nlohmann::json::array())) {
      if (!comp.is_object()) continue;
      const std::string cid = text_of(comp, "productId");
      const double q = number_or(comp, "quantity", 0);
      worth += (cid == id ? unit_price : retail_of(cid)) * q;
      units += q;
    }
    const double bundle_price = number_or(bundle, "price", 0);
    return worth > 0 ? unit_price * bundle_price / worth : units > 0 ? bundle_price / units : unit_price;
  }

  // What other bundles of the sale take of this bundle's units of `id` sold
  // at `share` or above: those they hold beyond the units sold below this
  // share that their own share accepts.
  double held_by_other_bundles(const nlohmann::json& bundles, std::size_t except, const std::string& id, double share) {
    const double at_this = units_at_share(id, share);
    double taken = 0;
    for (const auto& [m, instances] : bundle_instances_) {
      if (m == except || !(instances > 0)) continue;
      double held = 0;
      for (const auto& comp : bundles[m].value("components", nlohmann::json::array()))
        if (comp.is_object() && text_of(comp, "productId") == id) held += instances * number_or(comp, "quantity", 0);
      if (!(held > 0)) continue;
      const double below = std::max(0.0, units_at_share(id, bundle_share_of(bundles[m], id, retail_of(id))) - at_this);
      taken += std::max(0.0, held - below);
    }
    return taken;
  }

  // The units of an article the sale sells at its bundle share or above
  // (less the discount the caller may give on the line): a unit sold at a
  // promotion's price makes up no bundle, since offers never add up.
  double units_at_share(const std::string& id, double share) {
    double units = 0;
    for (std::size_t i = 0; i < sale_.items.size(); ++i) {
      const SaleItem& it = sale_.items[i];
      if (it.id != id || !(it.quantity > 0)) continue;
      const auto& a = articles_[i];
      const double cap = rights_.discount && a ? std::clamp(a->max_discount_percent, 0.0, 100.0) / 100 : 0.0;
      if (rights_.free_price || (a && a->allow_price_override) || at_least(it.price, share * (1 - cap)))
        units += it.quantity;
    }
    return units;
  }

  // The best bundle share of a line: the bundles in force that hold the
  // article, as many whole bundles as the sale holds of every component
  // (each unit in one bundle at most, and the other components' units sold
  // at their share), less the units earlier lines of the sale already took
  // at the share.
  std::vector<BundleShare> bundle_floors(const std::string& id, double price, double quantity) {
    std::vector<BundleShare> out;
    const auto& bundles = rule_list("bundles");
    for (std::size_t n = 0; n < bundles.size(); ++n) {
      const auto& b = bundles[n];
      if (!b.is_object() || !holds(b)) continue;
      const auto components = b.value("components", nlohmann::json::array());
      double mine = 0;
      for (const auto& comp : components)
        if (comp.is_object() && text_of(comp, "productId") == id) mine += number_or(comp, "quantity", 0);
      if (!(mine > 0)) continue;
      // The till shares the bundle's price by the components' prices (the
      // line's own at its price).
      const double share = bundle_share_of(b, id, price);
      double whole = std::numeric_limits<double>::infinity();
      for (const auto& comp : components) {
        if (!comp.is_object()) continue;
        const std::string cid = text_of(comp, "productId");
        const double q = number_or(comp, "quantity", 0);
        if (!(q > 0)) continue;
        double there = 0;
        if (cid == id) {
          there = sold_quantity(cid) - held_by_other_bundles(bundles, n, cid, 0);
        } else {
          // Other bundles' units come first out of those sold below this
          // one's share that theirs accepts (two menus sharing an article
          // at other shares); a unit sold at another offer serves none.
          const double cid_share = bundle_share_of(b, cid, retail_of(cid));
          there = units_at_share(cid, cid_share) - held_by_other_bundles(bundles, n, cid, cid_share);
        }
        whole = std::min(whole, std::floor(there / q + 1e-9));
      }
      if (!(whole >= 1) || !std::isfinite(whole)) continue;
      std::string key = std::to_string(n) + "|" + id;
      const double left = whole * mine - bundle_units_used_[key];
      const double at_share = std::min(quantity, std::max(0.0, left));
      if (!(at_share > 1e-9)) continue;
      const double floor = (at_share * share + (quantity - at_share) * price) / quantity;
      if (!std::isfinite(floor) || floor < 0) continue;
      const bool open = bundle_instances_[n] * mine - bundle_units_used_[key] > 1e-9;
      out.push_back(BundleShare{floor, std::move(key), at_share, n, mine, open});
    }
    return out;
  }

  // What the sale sells of an article over all its lines, summed once per
  // check: a large sale asks it of every bundle line.
  double sold_quantity(const std::string& id) {
    if (!sold_) {
      sold_.emplace();
      for (const SaleItem& it : sale_.items)
        if (it.quantity > 0) (*sold_)[it.id] += it.quantity;
    }
    const auto it = sold_->find(id);
    return it == sold_->end() ? 0 : it->second;
  }

  db::Connection& c_;
  const Sale& sale_;
  const std::vector<std::optional<LineArticle>>& articles_;
  const PricingRights& rights_;
  std::optional<nlohmann::json> rules_, loose_, plans_;
  std::optional<bool> weighted_;
  std::map<std::string, std::optional<double>, std::less<>> averages_;
  std::map<std::string, double> prices_;
  std::optional<std::map<std::string, double, std::less<>>> sold_;
  std::map<std::string, double> bundle_units_used_;
  // Whole bundles taken so far, by the bundle's place in the rules.
  std::map<std::size_t, double> bundle_instances_;
  std::optional<std::optional<Instant>> sale_moment_;
};

void check_ticket_discount(const Sale& sale, const std::vector<std::optional<LineArticle>>& articles,
                           const PricingRights& rights) {
  if (!(sale.discount > 0)) return;
  if (!rights.discount) fail("Remise refusée : le droit d'appliquer une remise est requis");
  double sum = 0;
  for (const SaleItem& it : sale.items) sum += it.quantity * it.price;
  const bool fixed = sale.discountType && *sale.discountType == "fixed";
  const double percent = fixed ? (std::fabs(sum) > 0 ? sale.discount / std::fabs(sum) * 100 : 0) : sale.discount;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    if (!articles[i]) continue;
    const double cap = articles[i]->max_discount_percent;
    if (percent > cap + 1e-4)
      fail(fmt::format("Remise refusée : « {} » admet au plus {} % de remise", sale.items[i].name, cap));
  }
}

}  // namespace

namespace {

constexpr std::string_view kArticleColumns =
    "product_type, cost, price, vat_rate, allow_price_override, max_discount_percent, wholesale_enabled, "
    "wholesale_price, wholesale_min_qty, COALESCE(pack_variants, '')";

// The article whose columns start at column `at` of `r`.
LineArticle article_at(const db::Row& r, int at) {
  return LineArticle{r.text(at),         r.real(at + 1), r.real(at + 2), r.real(at + 3), r.boolean(at + 4),
                     r.real(at + 5),     r.boolean(at + 6), r.real(at + 7), r.real(at + 8), r.text(at + 9)};
}

}  // namespace

std::optional<LineArticle> line_article_read(db::Connection& c, const std::string& product_id) {
  static const std::string sql_sqlite = fmt::format("SELECT {} FROM products WHERE id = ?1", kArticleColumns);
  static const std::string sql_pg = fmt::format("SELECT {} FROM products WHERE id = $1", kArticleColumns);
  return c.optional(c.is_sqlite() ? sql_sqlite : sql_pg, {product_id},
                    [](const db::Row& r) { return article_at(r, 0); });
}

std::vector<std::optional<LineArticle>> line_articles_read(db::Connection& c,
                                                           const std::vector<std::string>& product_ids,
                                                           bool lock_for_stock,
                                                           const db::Connection::Step* then) {
  std::vector<std::optional<LineArticle>> out;
  out.reserve(product_ids.size());
  if (lock_for_stock && c.is_postgres()) {
    std::map<std::string, LineArticle, std::less<>> locked;
    stock::lock_products_for_stock_reading(c, product_ids, kArticleColumns,
                                           [&](const db::Row& r) { locked.emplace(r.text(0), article_at(r, 1)); },
                                           then);
    for (const std::string& id : product_ids) {
      auto it = locked.find(id);
      out.push_back(it == locked.end() ? std::nullopt : std::optional<LineArticle>(it->second));
    }
    return out;
  }
  if (lock_for_stock) stock::lock_products_for_stock(c, product_ids);
  if (product_ids.size() < 2 || !c.is_sqlite()) {
    for (const std::string& id : product_ids) out.push_back(line_article_read(c, id));
  } else {
    // A sale of many lines reads its articles a hundred at a time, not
    // statement by statement: a phone's sale of hundreds of lines holds the
    // writer for that long.
    static const std::string sql =
        fmt::format("SELECT id, {} FROM products WHERE id IN ({})", kArticleColumns, db::sqlite_key_list());
    std::map<std::string, LineArticle, std::less<>> found;
    const std::vector<db::Value> keys(product_ids.begin(), product_ids.end());
    db::for_each_value_rows(keys, 1, [&](db::Params params) {
      c.each(sql, params, [&](const db::Row& r) { found.emplace(r.text(0), article_at(r, 1)); });
    });
    for (const std::string& id : product_ids) {
      auto it = found.find(id);
      out.push_back(it == found.end() ? std::nullopt : std::optional<LineArticle>(it->second));
    }
  }
  if (then) c.query_all({then, 1});
  return out;
}

std::string_view line_article_columns() { return kArticleColumns; }

ArticlesAhead line_articles_read_ahead(db::Connection& c, const std::vector<std::string>& product_ids,
                                       const db::Connection::Step& then) {
  static const std::string sql =
      fmt::format("SELECT id, {0}, ROW(id, {0})::text FROM products WHERE id = ANY(($1::text)::text[])", kArticleColumns);
  const db::Value ids = stock::pg_text_array_literal(product_ids);
  std::map<std::string, LineArticle, std::less<>> found;
  ArticlesAhead out;
  const auto each = [&](const db::Row& r) {
    found.emplace(r.text(0), article_at(r, 1));
    out.texts.push_back(r.text(11));
    return true;
  };
  const db::Connection::Step steps[] = {{sql, db::Params(&ids, 1), each}, then};
  c.query_all(steps);
  out.articles.reserve(product_ids.size());
  for (const std::string& id : product_ids) {
    auto it = found.find(id);
    out.articles.push_back(it == found.end() ? std::nullopt : std::optional<LineArticle>(it->second));
  }
  return out;
}

std::string price_refused_text(const std::string& line_name) {
  return fmt::format("Prix refusé pour « {} » : inférieur au tarif de l'article, un droit de prix libre ou de remise "
                     "est requis",
                     line_name);
}

std::string return_price_refused_text(const std::string& line_name) {
  return fmt::format("Prix refusé pour « {} » : un retour au-dessus du tarif de l'article demande le droit de prix "
                     "libre",
                     line_name);
}

std::string unknown_article_text(const std::string& id) {
  return fmt::format("Article inconnu : « {} » (un prix libre demande le droit de prix libre)", id);
}

void check_sale_prices(db::Connection& c, const Sale& sale, const std::vector<std::optional<LineArticle>>& articles,
                       const PricingRights& rights) {
  RuleFloors floors(c, sale, articles, rights);
  for (std::size_t i = 0; i < sale.items.size(); ++i) {
    const SaleItem& it = sale.items[i];
    const auto& a = articles[i];
    if (!a) {
      if (!rights.free_price) fail(unknown_article_text(it.id));
      continue;
    }
    // A line sold below nothing gives money back whatever the article lets
    // the till price: only a free price may do that.
    if (it.quantity > 0 && it.price < -0.005 && !rights.free_price) fail(price_refused_text(it.name));
    if (a->product_type == "service" && floors.priced_per_sale(it.id)) continue;
    if (!(it.quantity > 0)) {
      if (it.quantity < 0 && !at_least(a->price, it.price) && !rights.free_price && !a->allow_price_override &&
          !at_least(floors.return_ceiling(it.id, a->price), it.price))
        fail(return_price_refused_text(it.name));
      continue;
    }
    if (at_least(it.price, a->price) || rights.free_price || a->allow_price_override) continue;
    const double cap = std::clamp(a->max_discount_percent, 0.0, 100.0) / 100;
    const auto passes = [&](double floor) {
      return at_least(it.price, floor) || (rights.discount && at_least(it.price, floor * (1 - cap)));
    };
    if (passes(floors.floor_of(it.id, *a, it.quantity))) continue;
    if (rights.gift && std::fabs(it.price) < 0.005) continue;
    if (floors.take_bundle_share(it.id, floors.listed_price(it.id, a->price), it.quantity, passes)) continue;
    fail(price_refused_text(it.name));
  }
  check_ticket_discount(sale, articles, rights);
}

}  // namespace kr::sales
