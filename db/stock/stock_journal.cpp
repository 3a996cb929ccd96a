/*
 * Rebuilds stock movements from the documents that caused them, since no table holds the journal
 * itself. Each source method runs its own query and appends to one shared list; the opening step
 * then compares the sums of that list with the stock on the product rows and adds the difference.
 * Filtering, sorting and handing over the list come last. With a product id, the same queries run
 * with a filter added and the id bound as their one parameter.
 */
#include "db/stock/stock_journal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/sales/sale_row.h"
#include "db/stock/stock_opening.h"

namespace kr::stock {
namespace {

// A smaller gap between the summed movements and the stock is taken as floating-point noise and
// gets no opening movement.
constexpr double kTolerance = 0.0001;
// Times are compared as text, so this value sorts behind later timestamps of the same form and
// puts openings at the old end of the journal.
constexpr std::string_view kOpeningTime = "1970-01-01T00:00:00Z";

// The SQL of one source, with " WHERE <filter>" when a product is asked for.
std::string narrowed(db::Connection& c, std::string_view base, std::string_view filter, bool with_product) {
  // The filter is appended at the end, so a base statement must not carry its own WHERE, GROUP BY
  // or ORDER BY. Rendering turns {p1} into the dialect's placeholder.
  std::string sql(base);
  if (with_product) {
    sql += " WHERE ";
    sql += filter;
  }
  return c.render(sql);
}

// The document queries turn a missing note into an empty text; this turns it back into no note.
std::optional<std::string> non_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Good for one read: read() moves the collected list out. It keeps references to the connection
// and the product id, so both must outlive it.
class JournalReader {
 public:
  JournalReader(db::Connection& c, const std::optional<std::string>& product) : c_(c), product_(product) {
    // Bound only when the filter is added, because the unfiltered statements have no placeholder
    // to take it.
    if (product_) params_.emplace_back(*product_);
  }

  // openings() must follow every other source, as it sums what they have put in the list. A source
  // added after it would be counted twice: once in its own movements and once in the opening
  // difference.
  std::vector<StockMovement> read() {
    purchase_lines();
    supplier_return_lines();
    sales();
    adjustments();
    assembly_outputs();
    assembly_lines();
    openings();
    // A sale matched for the product brings in all its lines, including those of other products;
    // these are dropped here.
    if (product_)
      std::erase_if(out_, [&](const StockMovement& m) { return m.product_id != *product_; });
    // Ids are compared as text, so at equal times "purchase-line-9" comes ahead of
    // "purchase-line-10".
    std::stable_sort(out_.begin(), out_.end(), [](const StockMovement& a, const StockMovement& b) {
      if (a.created_at != b.created_at) return a.created_at > b.created_at;
      return a.id > b.id;
    });
    return std::move(out_);
  }

 private:
  db::Params params() const { return db::Params(params_.data(), params_.size()); }

  // The base query must select, in this order: line id, product id, product name, quantity,
  // document id, time, note, user id, user name. The columns are read by position, and the prefix
  // keeps line ids of different tables apart.
  void document_lines(std::string_view base, std::string_view filter, std::string_view id_prefix, double sign,
                      std::string_view reason, std::string_view source_type) {
    c_.each(narrowed(c_, base, filter, product_.has_value()), params(), [&](const db::Row& r) {
      StockMovement m;
      m.id = fmt::format("{}{}", id_prefix, r.i64(0));
      m.product_id = r.text(1);
      m.product_name = r.text(2);
      // Quantities are turned into deltas by the sign: a line of 3 gives +3 for a purchase and -3
      // for a supplier return.
      m.delta = sign * r.real(3);
      m.reason = reason;
      m.source_id = r.text(4);
      m.created_at = r.text(5);
      m.note = non_empty(r.text(6));
      m.user_id = r.text(7);
      m.user_name = r.text(8);
      m.source_type = source_type;
      out_.push_back(std::move(m));
    });
  }

  void purchase_lines() {
    document_lines("SELECT pi.id, pi.product_id, pi.name, pi.quantity, pr.id, pr.created_at, COALESCE(pr.note, ''), "
                   "COALESCE(pr.user_id, ''), COALESCE(pr.user_name, '') "
                   "FROM purchase_items pi JOIN purchase_receipts pr ON pr.id = pi.purchase_id",
                   "pi.product_id = {p1}", "purchase-line-", 1, "purchase", "purchase");
  }

  void supplier_return_lines() {
    document_lines("SELECT pri.id, pri.product_id, pri.name, pri.quantity, pr.id, pr.created_at, COALESCE(pr.note, ''), "
                   "COALESCE(pr.user_id, ''), COALESCE(pr.user_name, '') "
                   "FROM purchase_return_items pri JOIN purchase_returns pr ON pr.id = pri.return_id",
                   "pri.product_id = {p1}", "supplier-return-line-", -1, "supplier_return", "purchase_return");
  }

  void sales() {
    // The sales of a product are found by the JSON-quoted id in the line
    // list; the refund times are only needed for those sales.
    const std::string search = product_ ? nlohmann::json(*product_).dump() : std::string();
    std::vector<db::Value> p;
    if (product_) p.emplace_back(search);
    const db::Params sp(p.data(), p.size());
    // One condition shared by the three queries below, each of which binds the same single
    // parameter.
    const std::string_view match = c_.pick("instr(items_json, ?1) > 0", "strpos(items_json, $1) > 0");

    std::unordered_map<std::string, std::string> refund_times;
    // A sale can have several refund payments; the latest one dates its returned lines.
    std::string times_sql =
        "SELECT source_id, MAX(timestamp) FROM cash_movements WHERE type = 'return' AND source_id IS NOT NULL";
    if (product_) times_sql += fmt::format(" AND source_id IN (SELECT id FROM sales WHERE {})", match);
    times_sql += " GROUP BY source_id";
    c_.each(times_sql, sp, [&](const db::Row& r) {
      if (auto t = r.opt_text(1)) refund_times.emplace(r.text(0), std::move(*t));
    });

    // A line taken back in an exchange is dated and signed by the exchange's
    // own return document, not by the sale it came from.
    struct Taker {
      std::string at, user_id, user_name;
    };
    // Keyed by sale id and line number. Line numbers count from 1 while the sale's items are
    // indexed from 0, hence the + 1 in the lookup. If two documents name the same line, the first
    // row read stays.
    std::map<std::pair<std::string, std::int64_t>, Taker> exchanged;
    std::string exchanged_sql =
        "SELECT r.source_sale_id, l.source_line_no, r.issued_at, r.operator_id, r.operator_name "
        "FROM customer_exchanges x JOIN customer_returns r ON r.id = x.return_id "
        "JOIN customer_return_lines l ON l.return_id = r.id";
    if (product_) exchanged_sql += fmt::format(" WHERE r.source_sale_id IN (SELECT id FROM sales WHERE {})", match);
    c_.each(exchanged_sql, sp, [&](const db::Row& r) {
      exchanged.emplace(std::pair{r.text(0), r.i64(1)}, Taker{r.text(2), r.text(3), r.text(4)});
    });

    // Each row through the sales' own row reader: a line list that no longer
    // reads gives a sale without lines, unreadable refunded ids give none.
    std::string sales_sql = fmt::format("SELECT {} FROM sales", sales::kSaleColumns);
    if (product_) sales_sql += fmt::format(" WHERE {}", match);
    c_.each(sales_sql, sp, [&](const db::Row& r) {
      const sales::Sale sale = sales::read_sale_row(r);
      const std::string& sale_id = sale.id;
      const std::string& timestamp = sale.timestamp;
      const auto& refunded = sale.refundedItems;
      for (std::size_t i = 0; i < sale.items.size(); ++i) {
        const sales::SaleItem& l = sale.items[i];
        StockMovement m;
        // The position is part of the id, so two lines of the same product in one sale remain two
        // movements.
        m.id = fmt::format("sale-{}-{}", sale_id, i);
        m.product_id = l.id;
        m.product_name = l.name;
        m.delta = -l.quantity;
        m.reason = "sale";
        m.user_id = sale.cashierId;
        m.user_name = sale.cashierName;
        m.source_id = sale_id;
        m.source_type = "sale";
        m.created_at = timestamp;
        // Copied rather than moved, because a refunded line reuses the same movement for its
        // return below.
        out_.push_back(m);
        // Refunds are listed by product id, so each line of the sale with that product gets a
        // return of its full quantity: a line of 3 gives -3 and then +3.
        if (refunded && std::find(refunded->begin(), refunded->end(), l.id) != refunded->end()) {
          m.id = fmt::format("customer-return-{}-{}", sale_id, i);
          m.delta = l.quantity;
          m.reason = "customer_return";
          m.source_type = "sale_refund";
          if (auto x = exchanged.find({sale_id, static_cast<std::int64_t>(i) + 1}); x != exchanged.end()) {
            m.created_at = x->second.at;
            m.user_id = x->second.user_id;
            m.user_name = x->second.user_name;
          } else {
            // A return without a refund payment takes the sale's own time. The user stays the
            // cashier of the sale, since only an exchange brings another name.
            auto t = refund_times.find(sale_id);
            m.created_at = t != refund_times.end() ? t->second : timestamp;
          }
          out_.push_back(std::move(m));
        }
      }
    });
  }

  // The left join keeps adjustments whose product row is gone. A row without a stored cost value
  // is valued at the product's present cost: a delta of -4 at cost 2.5 gives 10, and 0 if there is
  // no product or cost. The value has no sign; the direction is in the delta.
  void adjustments() {
    c_.each(narrowed(c_,
                     "SELECT a.id, a.product_id, a.product_name, a.delta, a.reason, a.note, a.user_id, a.user_name, "
                     "a.created_at, a.stocktake_id, COALESCE(a.cost_value, ABS(a.delta) * COALESCE(p.cost, 0)) "
                     "FROM stock_adjustments a LEFT JOIN products p ON p.id = a.product_id",
                     "a.product_id = {p1}", product_.has_value()),
            params(), [&](const db::Row& r) {
              StockMovement m;
              m.id = r.text(0);
              m.product_id = r.text(1);
              m.product_name = r.text(2);
              m.delta = r.real(3);
              m.reason = r.text(4);
              m.note = r.opt_text(5);
              m.user_id = r.text(6);
              m.user_name = r.text(7);
              m.created_at = r.text(8);
              m.source_id = r.opt_text(9);
              // Stock an import brought in is no correction: it reads as the
              // opening stock it is, never as a loss of its month.
              if (m.source_id) m.source_type = "stocktake";
              else if (m.reason == kOpeningStockReason) m.source_type = kOpeningStockReason;
              else m.source_type = "adjustment";
              m.cost_value = r.real(10);
              out_.push_back(std::move(m));
            });
  }

  // The finished product's side of an assembly. The components come from assembly_lines(), under
  // ids of their own, and both carry the document number as their note.
  void assembly_outputs() {
    c_.each(narrowed(c_,
                     "SELECT id, document_number, kind, output_product_id, output_product_name, output_quantity, "
                     "created_at, user_id, user_name FROM assembly_documents",
                     "output_product_id = {p1}", product_.has_value()),
            params(), [&](const db::Row& r) {
              StockMovement m;
              const std::string doc = r.text(0);
              const std::string kind = r.text(2);
              m.id = "assembly-output-" + doc;
              m.note = r.text(1);
              m.product_id = r.text(3);
              m.product_name = r.text(4);
              // The stored quantity has no direction: 5 gives +5 for a build and -5 for any other
              // kind.
              m.delta = kind == "build" ? r.real(5) : -r.real(5);
              m.reason = "assembly_" + kind;
              m.created_at = r.text(6);
              m.user_id = r.text(7);
              m.user_name = r.text(8);
              m.source_id = doc;
              m.source_type = "assembly";
              out_.push_back(std::move(m));
            });
  }

  void assembly_lines() {
    c_.each(narrowed(c_,
                     "SELECT l.document_id, l.line_no, l.product_id, l.product_name, l.stock_delta, d.kind, "
                     "d.document_number, d.created_at, d.user_id, d.user_name "
                     "FROM assembly_document_lines l JOIN assembly_documents d ON d.id = l.document_id",
                     "l.product_id = {p1}", product_.has_value()),
            params(), [&](const db::Row& r) {
              StockMovement m;
              const std::string doc = r.text(0);
              m.id = fmt::format("assembly-line-{}-{}", doc, r.i64(1));
              m.product_id = r.text(2);
              m.product_name = r.text(3);
              // Unlike the output quantity, this delta is stored with its sign and is taken as it
              // stands.
              m.delta = r.real(4);
              m.reason = "assembly_" + r.text(5) + "_component";
              m.note = r.text(6);
              m.created_at = r.text(7);
              m.user_id = r.text(8);
              m.user_name = r.text(9);
              m.source_id = doc;
              m.source_type = "assembly";
              out_.push_back(std::move(m));
            });
  }

  // With a stock of 12 and movements of +10 and -3, the sum is 7 and the opening is 5. A product
  // without movements gets its whole stock as opening, and the difference can be negative.
  // Products no longer in the table get none, as only existing rows are read.
  void openings() {
    std::unordered_map<std::string, double> sums;
    for (const StockMovement& m : out_) sums[m.product_id] += m.delta;
    c_.each(narrowed(c_, "SELECT id, name, stock FROM products", "id = {p1}", product_.has_value()), params(),
            [&](const db::Row& r) {
              std::string id = r.text(0);
              const double stock = r.real(2);
              auto s = sums.find(id);
              const double diff = stock - (s == sums.end() ? 0.0 : s->second);
              // Written as a negated comparison so that a difference that is NaN is skipped too.
              if (!(std::fabs(diff) >= kTolerance)) return;
              StockMovement m;
              m.id = "opening-" + id;
              m.product_id = std::move(id);
              m.product_name = r.text(1);
              m.delta = diff;
              m.reason = "opening_balance";
              m.source_type = "opening_balance";
              m.created_at = kOpeningTime;
              out_.push_back(std::move(m));
            });
  }

  db::Connection& c_;
  const std::optional<std::string>& product_;
  std::vector<db::Value> params_;
  std::vector<StockMovement> out_;
};

}  // namespace

// The reader lives only for this call, within which both references it holds remain valid.
std::vector<StockMovement> build_stock_journal(db::DbState& db, const std::optional<std::string>& product_id) {
  return db.run([&](db::Connection& c) { return JournalReader(c, product_id).read(); });
}

}  // namespace kr::stock
