#include "db/stock/fifo_consume.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "db/frame/db_fault.h"
#include "db/frame/sqlite_value_rows.h"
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
    // Goods put back come in at the product's cost, the cost this returns.
    const double back = std::fabs(quantity);
    const double cost = product_cost_fallback(c, product_id);
    batches_restore_for_refund(c, product_id, back, cost);
    return -(cost * back);
  }

  const double cost = draw_layers_fifo(c, product_id, quantity);
  c.execute(c.pick("UPDATE products SET stock = stock - ?1 WHERE id = ?2",
                   "UPDATE products SET stock = stock - $1 WHERE id = $2"),
            {quantity, product_id});
  return cost;
}

double draw_layers_fifo(db::Connection& c, std::string_view product_id, double quantity) {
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

void GoodsLinesDraw::read_now(db::Connection& c) {
  if (c.is_postgres()) {
    const db::Connection::Step step = read();
    c.query_all({&step, 1});
    return;
  }
  static const std::string sql = fmt::format(
      "SELECT product_id, id, remaining_quantity, unit_cost, created_at FROM inventory_batches "
      "WHERE product_id IN ({}) AND remaining_quantity > 0",
      db::sqlite_key_list());
  std::vector<std::string> products;
  products.reserve(lines_.size());
  for (const auto& line : lines_) products.push_back(line.first);
  std::sort(products.begin(), products.end());
  products.erase(std::unique(products.begin(), products.end()), products.end());
  const std::vector<db::Value> keys(products.begin(), products.end());
  db::for_each_value_rows(keys, 1, [&](db::Params params) { c.query(sql, params, reader_); });
}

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

// Many lines of one article, or many takes of one layer, are written a few
// at a time: each statement lowers a row by up to kFold values in turn
// (`row - v.q1 - v.q2 ...`, which is what one statement per value would
// leave, to the last bit), so a sale of hundreds of lines of one article is
// a few dozen statements, not hundreds of updates of one row (each of which
// would walk the row's versions the earlier ones left).
constexpr std::size_t kFold = 8;

// Per key, its values in order, in rounds: round r holds each key's values
// r * kFold to r * kFold + kFold - 1, one column per term, padded with zeros
// (x - 0 is x).
template <class Key>
struct FoldRound {
  std::vector<Key> keys;
  std::array<std::vector<double>, kFold> terms;
  // Whether the key's values end in this round.
  std::vector<bool> last;
};

template <class Key>
std::vector<FoldRound<Key>> fold_rounds(const std::map<Key, std::vector<double>, std::less<>>& per_key) {
  std::vector<FoldRound<Key>> rounds;
  for (const auto& [key, values] : per_key) {
    for (std::size_t at = 0, r = 0; at < values.size(); at += kFold, ++r) {
      if (r == rounds.size()) rounds.emplace_back();
      FoldRound<Key>& round = rounds[r];
      round.keys.push_back(key);
      for (std::size_t t = 0; t < kFold; ++t) round.terms[t].push_back(at + t < values.size() ? values[at + t] : 0.0);
      round.last.push_back(at + kFold >= values.size());
    }
  }
  return rounds;
}

// The lines' quantities by product, in the order of the lines.
std::map<std::string, std::vector<double>, std::less<>> quantities_by_product(
    const std::vector<std::pair<std::string, double>>& lines) {
  std::map<std::string, std::vector<double>, std::less<>> out;
  for (const auto& [id, quantity] : lines) out[id].push_back(quantity);
  return out;
}

// " - v.q1 - v.q2 ..." and ", ($n::text)::float8[], ..." from parameter `first`.
std::string fold_terms(std::string_view name) {
  std::string out;
  for (std::size_t t = 1; t <= kFold; ++t) out += fmt::format(" - v.{}{}", name, t);
  return out;
}
std::string fold_columns(std::string_view name) {
  std::string out;
  for (std::size_t t = 1; t <= kFold; ++t) out += fmt::format(", {}{}", name, t);
  return out;
}
std::string fold_params(std::size_t first) {
  std::string out;
  for (std::size_t t = 0; t < kFold; ++t) out += fmt::format(", (${}::text)::float8[]", first + t);
  return out;
}

// $1 the products, $2 … $(kFold + 1) their quantities.
const std::string& stock_update() {
  static const std::string text =
      fmt::format("UPDATE products p SET stock = p.stock{} FROM unnest(($1::text)::text[]{}) AS v(id{}) WHERE p.id = v.id",
                  fold_terms("q"), fold_params(2), fold_columns("q"));
  return text;
}

void add_fold_values(std::vector<db::Value>& values, const FoldRound<std::string>& round) {
  values.emplace_back(pg_text_array_literal(round.keys));
  for (const auto& column : round.terms) values.emplace_back(number_array_literal(column));
}

// On SQLite: each layer drawn set to what it has left, then the stocks
// lowered in the rounds PostgreSQL's writes take (a product's lines kFold at
// a time, `stock - v.column2 - v.column3 …`), so that no statement names a
// product twice and each product's stock goes down by its lines in their
// order, as line after line would leave it.
void write_sqlite(db::Connection& c, const std::map<std::int64_t, double>& drawn,
                  const std::vector<std::pair<std::string, double>>& lines) {
  static const std::string layers_sql =
      fmt::format("UPDATE inventory_batches SET remaining_quantity = v.column2 FROM (VALUES {}) AS v "
                  "WHERE inventory_batches.id = v.column1",
                  db::sqlite_value_rows(2));
  static const std::string stock_sql = [] {
    std::string terms;
    for (std::size_t t = 0; t < kFold; ++t) terms += fmt::format(" - v.column{}", t + 2);
    return fmt::format("UPDATE products SET stock = stock{} FROM (VALUES {}) AS v WHERE products.id = v.column1",
                       terms, db::sqlite_value_rows(1 + kFold));
  }();
  std::vector<db::Value> values;
  values.reserve(2 * drawn.size());
  for (const auto& [id, left] : drawn) {
    values.emplace_back(id);
    values.emplace_back(left);
  }
  db::for_each_value_rows(values, 2, [&](db::Params params) { c.execute(layers_sql, params); });
  for (const FoldRound<std::string>& round : fold_rounds(quantities_by_product(lines))) {
    values.clear();
    for (std::size_t k = 0; k < round.keys.size(); ++k) {
      values.emplace_back(round.keys[k]);
      for (const auto& column : round.terms) values.emplace_back(column[k]);
    }
    db::for_each_value_rows(values, 1 + kFold, [&](db::Params params) { c.execute(stock_sql, params); });
  }
}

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
  if (c.is_sqlite()) {
    write_sqlite(c, drawn, lines_);
    return costs;
  }
  const auto rounds = fold_rounds(quantities_by_product(lines_));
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
    static const std::string with_layers = fmt::format(
        "WITH drawn AS (UPDATE inventory_batches b SET remaining_quantity = v.remaining "
        "FROM unnest((${}::text)::bigint[], (${}::text)::float8[]) AS v(id, remaining) WHERE b.id = v.id) {}",
        kFold + 2, kFold + 3, stock_update());
    std::vector<db::Value> values;
    add_fold_values(values, rounds[0]);
    values.emplace_back(number_array_literal(batch_ids));
    values.emplace_back(number_array_literal(remaining));
    c.execute_later(with_layers, values);
    round = 1;
  }
  for (; round < rounds.size(); ++round) {
    std::vector<db::Value> values;
    add_fold_values(values, rounds[round]);
    c.execute_later(stock_update(), values);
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

// A round of the draw ahead: each layer's takes and each product's lines,
// kFold of each at a time. A take that emptied its layer needs the layer to
// hold just what its takes took again (nothing left after them), any other
// at least that (since every take is more than nothing, each take then
// finds what it took): then the draw after the lock takes the same. A fault
// when a layer does not, and, in the first round, when the open layers or
// the articles are not the ones read. The ids are given twice so that the
// rows are found by their keys, whatever the planner makes of the unnested
// lists. $1 … $(kFold + 1): the products and their quantities; then the
// layers, their takes and whether they end emptied; then, in the first
// round, the products, the articles' texts and the layers' texts.
std::size_t layers_param() { return kFold + 2; }
std::size_t emptied_param() { return 2 * kFold + 3; }
std::size_t first_round_param() { return 2 * kFold + 4; }

std::string round_written() {
  const std::string left = "b.remaining_quantity" + fold_terms("t");
  return fmt::format(
      "WITH drawn AS (UPDATE inventory_batches b SET remaining_quantity = {left} "
      "FROM unnest((${l}::text)::bigint[]{takes}, (${e}::text)::boolean[]) AS v(id{tcols}, emptied) "
      "WHERE b.id = v.id AND b.id = ANY((${l}::text)::bigint[]) "
      "AND CASE WHEN v.emptied THEN {left} = 0 ELSE {left} >= 0 END RETURNING 1), "
      "stocked AS (UPDATE products p SET stock = p.stock{qterms} "
      "FROM unnest(($1::text)::text[]{quantities}) AS v(id{qcols}) "
      "WHERE p.id = v.id AND p.id = ANY(($1::text)::text[])) "
      "SELECT (CASE WHEN (SELECT count(*) FROM drawn) = cardinality((${l}::text)::bigint[]) ",
      fmt::arg("left", left), fmt::arg("l", layers_param()), fmt::arg("takes", fold_params(layers_param() + 1)),
      fmt::arg("e", emptied_param()), fmt::arg("tcols", fold_columns("t")), fmt::arg("qterms", fold_terms("q")),
      fmt::arg("quantities", fold_params(2)), fmt::arg("qcols", fold_columns("q")));
}

std::string first_round(std::string_view article_columns) {
  const std::size_t p = first_round_param();
  return fmt::format(
      "{}AND (SELECT count(*) = cardinality((${}::text)::text[]) AND count(*) FILTER (WHERE ROW(p.id, {})::text = "
      "ANY((${}::text)::text[])) = count(*) FROM products p WHERE p.id = ANY((${}::text)::text[])) "
      "AND (SELECT count(*) = cardinality((${}::text)::text[]) AND count(*) FILTER (WHERE " KR_LAYER_TEXT
      " = ANY((${}::text)::text[])) = count(*) FROM inventory_batches b WHERE b.product_id = ANY((${}::text)::text[]) "
      "AND b.remaining_quantity > 0) THEN '0' ELSE '{}' END)::integer",
      round_written(), p + 1, article_columns, p + 1, p, p + 2, p + 2, p, kDrawChanged);
}

std::string later_round() { return fmt::format("{}THEN '0' ELSE '{}' END)::integer", round_written(), kDrawChanged); }

}  // namespace

void GoodsLinesDraw::write_ahead(db::Connection& c, std::string_view article_columns,
                                 const std::vector<std::string>& article_texts) {
  std::vector<std::string> products;
  products.reserve(lines_.size());
  for (const auto& line : lines_) products.push_back(line.first);
  lock_products_for_stock_later(c, products);
  auto stock = fold_rounds(quantities_by_product(lines_));
  std::map<std::int64_t, std::vector<double>, std::less<>> taken;
  std::map<std::int64_t, bool> emptied_at_end;
  for (const auto& [id, takes] : takes_) {
    auto& q = taken[id];
    for (const Take& t : takes) q.push_back(t.quantity);
    emptied_at_end[id] = !takes.empty() && takes.back().emptied;
  }
  auto layers = fold_rounds(taken);
  const std::size_t rounds = std::max({std::size_t{1}, stock.size(), layers.size()});
  stock.resize(rounds);
  layers.resize(rounds);
  static const std::string later = later_round();
  for (std::size_t k = 0; k < rounds; ++k) {
    std::string emptied = "{";
    for (std::size_t i = 0; i < layers[k].keys.size(); ++i)
      emptied += std::string(i ? "," : "") + (layers[k].last[i] && emptied_at_end[layers[k].keys[i]] ? "t" : "f");
    emptied += '}';
    std::vector<db::Value> values;
    add_fold_values(values, stock[k]);
    values.emplace_back(number_array_literal(layers[k].keys));
    for (const auto& column : layers[k].terms) values.emplace_back(number_array_literal(column));
    values.emplace_back(emptied);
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
  GoodsLinesDraw draw(lines);
  draw.read_now(c);
  return draw.write(c);
}

}  // namespace kr::stock
