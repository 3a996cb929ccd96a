#include "db/stock/stocktake_post.h"

#include <cmath>
#include <vector>

#include "db/stock/fifo_consume.h"
#include "db/stock/stock_in.h"
#include "db/stock/stock_locks.h"
#include "db/stock/stocktake.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/clock.h"
#include "db/util/utf8.h"

namespace kr::stock {
namespace {

struct PostLine {
  std::string product_id;
  std::string product_name;
  double expected;
  double counted;
  double unit_cost;
  std::optional<std::string> reason;
  std::optional<std::string> note;
  double stock;
  double cost;
};

// Writes the movement and the adjustment row of one difference.
void apply_difference(db::Connection& c, const PostLine& l, double d, const std::string& session_id,
                      const std::string& actor_id, const std::string& actor_name, const std::string& now,
                      const std::string& day) {
  double cost_value = 0;
  if (d < 0) {
    cost_value = batches_consume_fifo(c, l.product_id, -d);
  } else {
    const double unit_cost = gain_unit_cost(l.unit_cost);
    StockBatchInput in;
    in.quantity = d;
    in.unit_cost = unit_cost;
    in.buying_mode = "stocktake";
    in.total_cost = unit_cost * d;
    in.amount_paid = 0;
    in.created_at = now;
    receive_stock_batch(c, l.product_id, in);
    cost_value = unit_cost * d;
  }
  c.execute(c.render("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, note, user_id, "
                     "user_name, created_at, stocktake_id, cost_value, business_date) "
                     "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12})"),
            {new_id("adjust"), l.product_id, l.product_name, d, l.reason.value_or(""), l.note, actor_id, actor_name,
             now, session_id, cost_value, day});
}

}  // namespace

std::variant<std::string, double> stocktake_drift_message(const std::string& product_name, double expected,
                                                          double counted, double current_stock, double unit_cost,
                                                          double current_cost,
                                                          const std::optional<std::string>& variance_reason) {
  if (std::fabs(current_stock - expected) >= kStocktakeTolerance)
    return product_name + ": stock changed after the count opened; start a fresh stocktake";
  if (std::fabs(current_cost - unit_cost) >= kStocktakeTolerance)
    return product_name + ": cost changed after the count opened; start a fresh stocktake";
  const double d = counted - expected;
  if (std::fabs(d) >= kStocktakeTolerance &&
      (!variance_reason || trim_unicode_white_space(*variance_reason).empty()))
    return product_name + ": a variance reason is required";
  return d;
}

StocktakeDetail post_stocktake_counts(db::DbState& db, const std::string& id, const std::string& actor_id,
                                      const std::string& actor_name) {
  require_id(id);
  const std::string now = now_timestamp_text();
  // The books date every correction of the posting by this one day: read
  // line by line, a posting running past midnight split one count over two
  // days (two years on the 31st of December).
  const std::string day = local_date_today();
  return db.transact([&](db::Connection& c) {
    auto status = c.optional(c.pick("SELECT status FROM stocktake_sessions WHERE id = ?1",
                                    "SELECT status FROM stocktake_sessions WHERE id = $1 FOR UPDATE"),
                             {id}, [](const db::Row& r) { return r.text(0); });
    if (!status) fail("Stocktake does not exist");
    // Posted already (the reply to the first post was lost, or another
    // till posted it): the answer is the count as it was posted, once.
    if (*status == "posted") return read_stocktake(c, id);
    if (*status != "review") fail("Only a submitted stocktake can be posted");
    if (c.is_postgres()) {
      lock_products_for_stock(c, c.list("SELECT product_id FROM stocktake_lines WHERE session_id = $1", {id},
                                        [](const db::Row& r) { return r.text(0); }));
    }
    // A line whose article waits in the recycle bin would drop out below,
    // the session posted as though its difference were written, and the
    // article restored with the stock it had before the count.
    if (auto binned = c.optional(c.render("SELECT l.product_name FROM stocktake_lines l JOIN archived_products a ON "
                                          "a.id = l.product_id WHERE l.session_id = {p1} AND NOT EXISTS (SELECT 1 "
                                          "FROM products p WHERE p.id = l.product_id) ORDER BY l.product_id LIMIT 1"),
                                 {id}, [](const db::Row& r) { return r.text(0); }))
      fail(*binned + " : cet article a été supprimé, restaurez-le depuis la corbeille");
    // A line whose product was purged since the opening drops out here.
    const std::vector<PostLine> lines = c.list(
        c.render("SELECT l.product_id, l.product_name, l.expected_quantity, l.counted_quantity, l.unit_cost, "
                 "l.variance_reason, l.note, p.stock, p.cost FROM stocktake_lines l "
                 "JOIN products p ON p.id = l.product_id WHERE l.session_id = {p1} ORDER BY l.product_id"),
        {id}, [](const db::Row& r) {
          return PostLine{r.text(0),     r.text(1),     r.real(2), r.opt_real(3).value_or(0.0), r.real(4),
                          r.opt_text(5), r.opt_text(6), r.real(7), r.real(8)};
        });
    for (const PostLine& l : lines) {
      auto checked = stocktake_drift_message(l.product_name, l.expected, l.counted, l.stock, l.unit_cost, l.cost,
                                             l.reason);
      if (auto* refusal = std::get_if<std::string>(&checked)) fail(*refusal);
      const double d = std::get<double>(checked);
      if (std::fabs(d) >= kStocktakeTolerance) apply_difference(c, l, d, id, actor_id, actor_name, now, day);
    }
    c.execute(c.render("UPDATE stocktake_sessions SET status = 'posted', posted_at = {p1}, posted_by = {p2}, "
                       "posted_by_name = {p3} WHERE id = {p4} AND status = 'review'"),
              {now, actor_id, actor_name, id});
    return read_stocktake(c, id);
  });
}

}  // namespace kr::stock
