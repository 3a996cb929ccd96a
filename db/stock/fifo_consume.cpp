#include "db/stock/fifo_consume.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "db/frame/db_fault.h"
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

namespace {

constexpr std::string_view kLayersRead =
    "SELECT product_id, id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
    "WHERE product_id = ANY(($1::text)::text[]) AND remaining_quantity > 0";
// What the draw ahead relies on of an open layer besides what it holds.
#define KR_LAYER_TEXT "ROW(b.id, b.product_id, b.unit_cost, b.created_at)::text"
constexpr std::string_view kLayersReadAhead =
    "SELECT b.product_id, b.id, b.remaining_quantity, b.unit_cost, b.created_at, " KR_LAYER_TEXT
    " FROM inventory_batches b WHERE b.product_id = ANY(($1::text)::text[]) AND b.remaining_quantity > 0";

// The marker of the fault a draw ahead raises when what it was drawn from
// changed before the lock: a text no integer reads, cast to one.
constexpr std::string_view kDrawChanged = "kr:stock-draw-changed";

}  // namespace

db::Connection::Step GoodsLinesDraw::read() { return {kLayersRead, db::Params(&ids_, 1), reader_}; }

db::Connection::Step GoodsLinesDraw::read_ahead() { return {kLayersReadAhead, db::Params(&ids_, 1), ahead_reader_}; }

bool GoodsLinesDraw::Reader::operator()(const db::Row& r) const {
  self->open_[r.text(0)].push_back(Layer{r.i64(1), r.real(2), r.real(3), batch_time(r.text_view(4))});
  if (with_text) self->layer_texts_.push_back(r.text(5));
  return true;
}

void GoodsLinesDraw::draw(std::vector<double>& costs, std::vector<double>& uncovered) {
  for (auto& [id, layers] : open_) oldest_first(layers);
  costs.reserve(lines_.size());
  uncovered.reserve(lines_.size());
  for (const auto& [id, quantity] : lines_) {
    double left = quantity;
    double cost = 0;
    if (auto it = open_.find(id); it != open_.end()) {
      for (Layer& b : it->second) {
        if (left <= 0) break;
        if (!(b.remaining > 0)) continue;  // drawn empty by an earlier line
        const double take = std::min(b.remaining, left);
        takes_[b.id].push_back(Take{take, take == b.remaining});
        b.remaining -= take;
        left -= take;
        cost += b.unit_cost * take;
      }
    }
    costs.push_back(cost);
    uncovered.push_back(left);
  }
}

namespace {

// A product's n-th line lowers its stock in round n, so that the stock is
// lowered by each line in turn as the lines one by one would.
std::vector<std::pair<std::vector<std::string>, std::vector<double>>> stock_rounds(
    const std::vector<std::pair<std::string, double>>& lines) {
  std::vector<std::pair<std::vector<std::string>, std::vector<double>>> rounds;
  std::map<std::string, std::size_t, std::less<>> seen;
  for (const auto& [id, quantity] : lines) {
    const std::size_t round = seen[id]++;
    if (round == rounds.size()) rounds.emplace_back();
    rounds[round].first.push_back(id);
    rounds[round].second.push_back(quantity);
  }
  return rounds;
}

constexpr std::string_view kStockUpdate =
    "UPDATE products p SET stock = p.stock - v.quantity "
    "FROM unnest(($1::text)::text[], ($2::text)::float8[]) AS v(id, quantity) WHERE p.id = v.id";

}  // namespace

std::vector<double> GoodsLinesDraw::write(db::Connection& c) {
  std::vector<double> costs, uncovered;
  draw(costs, uncovered);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (uncovered[i] > 0) costs[i] += uncovered[i] * product_cost_fallback(c, lines_[i].first);
  // Each layer's last remaining quantity.
  std::map<std::int64_t, double> drawn;
  for (const auto& [id, layers] : open_)
    for (const Layer& b : layers)
      if (takes_.contains(b.id)) drawn[b.id] = b.remaining;
  const auto rounds = stock_rounds(lines_);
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

std::vector<double> GoodsLinesDraw::draw_ahead(const std::vector<double>& fallback_costs) {
  std::vector<double> costs, uncovered;
  draw(costs, uncovered);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (uncovered[i] > 0) costs[i] += uncovered[i] * fallback_costs[i];
  return costs;
}

namespace {

// A round of the draw ahead: each layer's n-th take and each product's n-th
// line. A take that emptied its layer needs the layer to hold just that
// again, any other take at least that: then the draw after the lock takes
// the same. A fault when a layer does not, and, in the first round, when the
// open layers or the articles are not the ones read. The ids are given twice
// so that the rows are found by their keys, whatever the planner makes of
// the unnested lists.
constexpr std::string_view kRoundWritten =
    "WITH drawn AS (UPDATE inventory_batches b SET remaining_quantity = b.remaining_quantity - v.take "
    "FROM unnest(($3::text)::bigint[], ($4::text)::float8[], ($5::text)::boolean[]) AS v(id, take, emptied) "
    "WHERE b.id = v.id AND b.id = ANY(($3::text)::bigint[]) "
    "AND CASE WHEN v.emptied THEN b.remaining_quantity = v.take "
    "ELSE b.remaining_quantity >= v.take END RETURNING 1), "
    "stocked AS (UPDATE products p SET stock = p.stock - v.quantity "
    "FROM unnest(($1::text)::text[], ($2::text)::float8[]) AS v(id, quantity) "
    "WHERE p.id = v.id AND p.id = ANY(($1::text)::text[])) "
    "SELECT (CASE WHEN (SELECT count(*) FROM drawn) = cardinality(($3::text)::bigint[]) ";

std::string first_round(std::string_view article_columns) {
  return fmt::format(
      "{}AND (SELECT count(*) = cardinality(($7::text)::text[]) AND count(*) FILTER (WHERE ROW(p.id, {})::text = "
      "ANY(($7::text)::text[])) = count(*) FROM products p WHERE p.id = ANY(($6::text)::text[])) "
      "AND (SELECT count(*) = cardinality(($8::text)::text[]) AND count(*) FILTER (WHERE " KR_LAYER_TEXT
      " = ANY(($8::text)::text[])) = count(*) FROM inventory_batches b WHERE b.product_id = ANY(($6::text)::text[]) "
      "AND b.remaining_quantity > 0) THEN '0' ELSE '{}' END)::integer",
      kRoundWritten, article_columns, kDrawChanged);
}

std::string later_round() { return fmt::format("{}THEN '0' ELSE '{}' END)::integer", kRoundWritten, kDrawChanged); }

}  // namespace

void GoodsLinesDraw::write_ahead(db::Connection& c, std::string_view article_columns,
                                 const std::vector<std::string>& article_texts) {
  std::vector<std::string> products;
  products.reserve(lines_.size());
  for (const auto& line : lines_) products.push_back(line.first);
  lock_products_for_stock_later(c, products);
  auto stock = stock_rounds(lines_);
  struct Round {
    std::vector<std::int64_t> ids;
    std::vector<double> takes;
    std::vector<bool> emptied;
  };
  std::vector<Round> layers;
  for (const auto& [id, takes] : takes_) {
    if (takes.size() > layers.size()) layers.resize(takes.size());
    for (std::size_t k = 0; k < takes.size(); ++k) {
      layers[k].ids.push_back(id);
      layers[k].takes.push_back(takes[k].quantity);
      layers[k].emptied.push_back(takes[k].emptied);
    }
  }
  const std::size_t rounds = std::max({std::size_t{1}, stock.size(), layers.size()});
  stock.resize(rounds);
  layers.resize(rounds);
  static const std::string later = later_round();
  for (std::size_t k = 0; k < rounds; ++k) {
    std::string emptied = "{";
    for (std::size_t i = 0; i < layers[k].emptied.size(); ++i) emptied += std::string(i ? "," : "") + (layers[k].emptied[i] ? "t" : "f");
    emptied += '}';
    std::vector<db::Value> values = {pg_text_array_literal(stock[k].first), number_array_literal(stock[k].second),
                                     number_array_literal(layers[k].ids), number_array_literal(layers[k].takes),
                                     emptied};
    if (k == 0) {
      values.emplace_back(ids_);
      values.emplace_back(pg_text_array_literal(article_texts));
      values.emplace_back(pg_text_array_literal(layer_texts_));
      c.execute_later(first_round(article_columns), values);
    } else {
      c.execute_later(later, values);
    }
  }
}

bool drawn_ahead_changed(const Error& e) {
  const auto* fault = dynamic_cast<const DbFault*>(&e);
  return fault && fault->sqlstate() == "22P02" && std::string_view(e.what()).find(kDrawChanged) != std::string_view::npos;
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
