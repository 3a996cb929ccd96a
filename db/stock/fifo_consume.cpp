#include "db/stock/fifo_consume.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "db/stock/batch_restore.h"
#include "db/stock/batch_time.h"
#include "db/stock/product_cost.h"
#include "db/stock/stock_locks.h"

namespace kr::stock {

namespace {

struct Open {
  std::int64_t id;
  double remaining, unit_cost;
  BatchTime time;
};

template <class Layer>
void oldest_first(std::vector<Layer>& open) {
  std::sort(open.begin(), open.end(), [](const Layer& a, const Layer& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.id < b.id;
  });
}

// A PostgreSQL array literal of numbers written so that each reads back as
// the same double.
template <class T>
std::string number_array_literal(const std::vector<T>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    fmt::format_to(std::back_inserter(out), "{}", values[i]);
  }
  return out + "}";
}

}  // namespace

double batches_consume_fifo(db::Connection& c, std::string_view product_id, double quantity) {
  if (auto service_cost = load_service_cost(c, product_id)) return quantity * *service_cost;
  return batches_consume_fifo_goods(c, product_id, quantity);
}

double batches_consume_fifo_goods(db::Connection& c, std::string_view product_id, double quantity) {
  if (quantity < 0) {
    const double back = std::fabs(quantity);
    batches_restore_for_refund(c, product_id, back);
    return -(product_cost_fallback(c, product_id) * back);
  }

  std::vector<Open> open = c.list(
      c.pick("SELECT id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
             "WHERE product_id = ?1 AND remaining_quantity > 0",
             "SELECT id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
             "WHERE product_id = $1 AND remaining_quantity > 0"),
      {product_id}, [](const db::Row& r) { return Open{r.i64(0), r.real(1), r.real(2), batch_time(r.text_view(3))}; });
  oldest_first(open);

  double left = quantity;
  double cost = 0;
  for (const Open& b : open) {
    if (left <= 0) break;
    const double take = std::min(b.remaining, left);
    c.execute(c.pick("UPDATE inventory_batches SET remaining_quantity = ?1 WHERE id = ?2",
                     "UPDATE inventory_batches SET remaining_quantity = $1 WHERE id = $2"),
              {b.remaining - take, b.id});
    left -= take;
    cost += b.unit_cost * take;
  }
  if (left > 0) cost += left * product_cost_fallback(c, product_id);
  c.execute(c.pick("UPDATE products SET stock = stock - ?1 WHERE id = ?2",
                   "UPDATE products SET stock = stock - $1 WHERE id = $2"),
            {quantity, product_id});
  return cost;
}

GoodsLinesDraw::GoodsLinesDraw(std::vector<std::pair<std::string, double>> lines) : lines_(std::move(lines)) {
  std::vector<std::string> ids;
  ids.reserve(lines_.size());
  for (const auto& line : lines_) ids.push_back(line.first);
  ids_ = pg_text_array_literal(ids);
}

db::Connection::Step GoodsLinesDraw::read() {
  return {"SELECT product_id, id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
          "WHERE product_id = ANY(($1::text)::text[]) AND remaining_quantity > 0",
          db::Params(&ids_, 1), reader_};
}

bool GoodsLinesDraw::Reader::operator()(const db::Row& r) const {
  self->open_[r.text(0)].push_back(Layer{r.i64(1), r.real(2), r.real(3), batch_time(r.text_view(4))});
  return true;
}

std::vector<double> GoodsLinesDraw::write(db::Connection& c) {
  for (auto& [id, layers] : open_) oldest_first(layers);
  std::vector<double> costs;
  costs.reserve(lines_.size());
  // Each layer's last remaining quantity, and the stock updates in rounds:
  // a product's n-th line goes in round n, so that its stock is lowered by
  // each line in turn as the lines one by one would.
  std::map<std::int64_t, double> drawn;
  std::vector<std::pair<std::vector<std::string>, std::vector<double>>> rounds;
  std::map<std::string, std::size_t, std::less<>> seen;
  for (const auto& [id, quantity] : lines_) {
    double left = quantity;
    double cost = 0;
    if (auto it = open_.find(id); it != open_.end()) {
      for (Layer& b : it->second) {
        if (left <= 0) break;
        if (!(b.remaining > 0)) continue;  // drawn empty by an earlier line
        const double take = std::min(b.remaining, left);
        b.remaining -= take;
        drawn[b.id] = b.remaining;
        left -= take;
        cost += b.unit_cost * take;
      }
    }
    if (left > 0) cost += left * product_cost_fallback(c, id);
    costs.push_back(cost);
    const std::size_t round = seen[id]++;
    if (round == rounds.size()) rounds.emplace_back();
    rounds[round].first.push_back(id);
    rounds[round].second.push_back(quantity);
  }
  constexpr std::string_view kStockUpdate =
      "UPDATE products p SET stock = p.stock - v.quantity "
      "FROM unnest(($1::text)::text[], ($2::text)::float8[]) AS v(id, quantity) WHERE p.id = v.id";
  std::size_t round = 0;
  // The writes go out with the transaction's next statement: the products
  // stay locked until the commit, and every round trip while they are is one
  // that other tills selling them wait for.
  if (!drawn.empty()) {
    std::vector<std::int64_t> batch_ids;
    std::vector<double> remaining;
    for (const auto& [id, left] : drawn) {
      batch_ids.push_back(id);
      remaining.push_back(left);
    }
    c.execute_later("WITH drawn AS (UPDATE inventory_batches b SET remaining_quantity = v.remaining "
                    "FROM unnest(($3::text)::bigint[], ($4::text)::float8[]) AS v(id, remaining) WHERE b.id = v.id) " +
                        std::string(kStockUpdate),
                    {pg_text_array_literal(rounds[0].first), number_array_literal(rounds[0].second),
                     number_array_literal(batch_ids), number_array_literal(remaining)});
    round = 1;
  }
  for (; round < rounds.size(); ++round) {
    c.execute_later(std::string(kStockUpdate),
                    {pg_text_array_literal(rounds[round].first), number_array_literal(rounds[round].second)});
  }
  return costs;
}

std::vector<double> batches_consume_fifo_goods_lines(db::Connection& c,
                                                     const std::vector<std::pair<std::string, double>>& lines) {
  std::vector<double> costs;
  costs.reserve(lines.size());
  if (!c.is_postgres()) {
    for (const auto& [id, quantity] : lines) costs.push_back(batches_consume_fifo_goods(c, id, quantity));
    return costs;
  }
  GoodsLinesDraw draw(lines);
  const db::Connection::Step read = draw.read();
  c.query_all({&read, 1});
  return draw.write(c);
}

}  // namespace kr::stock
