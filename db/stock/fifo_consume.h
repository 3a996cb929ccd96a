#pragma once
// Taking a quantity out of stock: drawn from the product's open layers
// oldest first (by the instant of `created_at`, then id), the product's
// stock lowered by the whole quantity, and the cost of what was drawn
// returned. What the layers cannot cover is valued at the product's cost;
// the stock may go below 0 (callers check availability with their own
// rules and texts first).
//
// A service returns quantity × its cost and changes nothing. A negative
// quantity puts goods back at the product's cost (batches_restore_for_refund)
// and returns minus that cost times the quantity put back.
//
// Runs inside the caller's open transaction on either dialect; on
// PostgreSQL the caller takes lock_products_for_stock first.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/frame/connection.h"
#include "db/stock/batch_time.h"

namespace kr::stock {

double batches_consume_fifo(db::Connection& c, std::string_view product_id, double quantity);

// The same for a product the caller has just found is no service (its
// service cost read came back empty in this transaction): skips that read.
double batches_consume_fifo_goods(db::Connection& c, std::string_view product_id, double quantity);

// The draw alone, for a caller that sets the product's stock itself (an
// import replacing the quantities): `quantity` (at least 0) taken from the
// open layers oldest first, what they cannot cover valued at the product's
// cost; the product row is left as it is. Returns the cost drawn.
double draw_layers_fifo(db::Connection& c, std::string_view product_id, double quantity);

// batches_consume_fifo_goods for each of `lines` (product id, quantity of at
// least 0, goods only) in their order, with the same draws, stock and costs
// as line after line. On PostgreSQL it takes three statements (the products'
// open layers, one update of the layers drawn, one of the stocks), so a sale
// holds its products' locks for less time; on SQLite the same three a
// hundred rows at a time, so a sale of many lines holds the writer for less
// time. On both, the stocks take one more statement for each eight further
// lines of one product. Each line's cost, in the lines' order.
std::vector<double> batches_consume_fifo_goods_lines(db::Connection& c,
                                                     const std::vector<std::pair<std::string, double>>& lines);

// The same on PostgreSQL in two halves, so that the read of the layers can
// go out in one round trip with the statement that locks the products (as a
// statement of its own after it, it sees what the lock's last holder
// committed): `read` is that statement, to run after the lock; `write`
// draws the lines from what it read, sends the writes with the
// transaction's next statement and returns each line's cost.
//
// Or worked out before the products are locked, so that the locked part of
// a sale needs no round trip of its own: `read_ahead` reads the open layers
// without a lock, `draw_ahead` draws the lines from them (each line's cost,
// what the layers cannot cover valued at the `fallback_costs` given), and
// `write_ahead` queues the lock and the writes for the transaction's commit.
// The first write checks, under the lock, that the layers are the ones read
// (the same layers open, with the same cost and stamp) and the articles'
// `article_columns` the texts given, and every write that each layer still
// holds what its draw takes as the draw took it; when anything differs it
// fails with a fault that `drawn_ahead_changed` recognises, the transaction
// rolls back, and the caller posts again the way above. Other tills' draws
// on the same layer in between do not count as a difference: the writes
// take from what the layer holds at the lock, as the draw after the lock
// would have.
class GoodsLinesDraw {
 public:
  explicit GoodsLinesDraw(std::vector<std::pair<std::string, double>> lines);
  GoodsLinesDraw(const GoodsLinesDraw&) = delete;
  GoodsLinesDraw& operator=(const GoodsLinesDraw&) = delete;

  db::Connection::Step read();
  // Reads the open layers now, on either dialect (on PostgreSQL, `read`).
  void read_now(db::Connection& c);
  std::vector<double> write(db::Connection& c);

  db::Connection::Step read_ahead();
  std::vector<double> draw_ahead(const std::vector<double>& fallback_costs);
  // `article_columns` is the caller's own constant text; `article_texts` the
  // text of ROW(id, article_columns) of each product, as read.
  void write_ahead(db::Connection& c, std::string_view article_columns, const std::vector<std::string>& article_texts);

 private:
  struct Layer {
    std::int64_t id;
    double remaining, unit_cost;
    BatchTime time;
  };
  // One take from a layer, in the order of the lines; `emptied` when it took
  // all the layer held.
  struct Take {
    double quantity;
    bool emptied;
  };
  struct Reader {
    GoodsLinesDraw* self;
    bool with_text;
    bool operator()(const db::Row& r) const;
  };
  // Draws every line from the layers read, oldest first; each line's cost of
  // what the layers covered and what they left uncovered.
  void draw(std::vector<double>& costs, std::vector<double>& uncovered);

  std::vector<std::pair<std::string, double>> lines_;
  db::Value ids_;
  std::map<std::string, std::vector<Layer>, std::less<>> open_;
  std::vector<std::string> layer_texts_;
  std::map<std::int64_t, std::vector<Take>> takes_;
  Reader reader_{this, false};
  Reader ahead_reader_{this, true};
};

// Whether `e` is the fault of a draw worked out ahead whose layers or
// articles changed before the lock (GoodsLinesDraw::write_ahead).
bool drawn_ahead_changed(const Error& e);

}  // namespace kr::stock
