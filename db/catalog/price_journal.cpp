/*
 * Builds, stores and lists price journal rows. price_change_kind only decides and fills a row in
 * memory; the caller passes it to insert_price_change on the connection of its own write, so both
 * are committed or rolled back together.
 */
#include "db/catalog/price_journal.h"

#include <cmath>

#include "db/util/ids.h"

namespace kr::db {

namespace {

// read_change reads by position, so this order must match its indexes and the field order of
// PriceChange.
constexpr std::string_view kColumns =
    "id, product_id, product_name, field, old_cost, new_cost, old_price, new_price, user_id, user_name, source, "
    "timestamp";

// With a tolerance of 0.005, 10.00 to 10.004 is no change and 10.00 to 10.01 is one.
bool moved(double before, double after) {
  const double d = std::fabs(before - after);
  return d >= kPriceChangeTolerance;  // false for NaN
}

PriceChange read_change(const Row& r) {
  return PriceChange{r.text(0), r.text(1), r.text(2),  r.text(3),  r.real(4),  r.real(5),
                     r.real(6), r.real(7), r.text(8), r.text(9), r.text(10), r.text(11)};
}

}  // namespace

// The amounts come as old cost, old price, new cost, new price, unlike the old/new pairs of
// PriceChange. All four are doubles, so a swapped call still compiles.
std::optional<PriceChange> price_change_kind(std::string_view product_id, std::string_view product_name,
                                             double old_cost, double old_price, double new_cost, double new_price,
                                             std::string_view user_id, std::string_view user_name,
                                             std::string_view source) {
  const bool cost = moved(old_cost, new_cost);
  const bool price = moved(old_price, new_price);
  if (!cost && !price) return std::nullopt;
  PriceChange ch;
  ch.id = new_id("pch");
  ch.product_id = product_id;
  ch.product_name = product_name;
  // "price" is what remains, since the case where neither moved has already returned. The unmoved
  // amount is stored too: cost 2 to 2.5 at a steady price of 4 gives "cost" with 4 in both price
  // fields.
  ch.field = cost && price ? "both" : cost ? "cost" : "price";
  ch.old_cost = old_cost;
  ch.new_cost = new_cost;
  ch.old_price = old_price;
  ch.new_price = new_price;
  ch.user_id = user_id;
  ch.user_name = user_name;
  ch.source = source;
  ch.timestamp = now_timestamp_text();
  return ch;
}

void insert_price_change(Connection& c, const PriceChange& ch) {
  c.execute(c.render("INSERT INTO price_changes (id, product_id, product_name, field, old_cost, new_cost, old_price, "
                     "new_price, user_id, user_name, source, timestamp) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, "
                     "{p7}, {p8}, {p9}, {p10}, {p11}, {p12})"),
            {ch.id, ch.product_id, ch.product_name, ch.field, ch.old_cost, ch.new_cost, ch.old_price, ch.new_price,
             ch.user_id, ch.user_name, ch.source, ch.timestamp});
}

std::vector<PriceChange> load_price_changes(DbState& db, const std::optional<std::string>& product_id) {
  return db.run([&](Connection& c) {
    const std::string select = "SELECT " + std::string(kColumns) + " FROM price_changes";
    // Only an absent id lists all products; an empty text still filters. The limit applies after
    // the filter, so one product gets up to 2000 rows of its own.
    if (!product_id)
      return c.list(select + " ORDER BY timestamp DESC LIMIT 2000", {}, read_change);
    return c.list(c.render(select + " WHERE product_id = {p1} ORDER BY timestamp DESC LIMIT 2000"), {*product_id},
                  read_change);
  });
}

}  // namespace kr::db
