#include "db/sales/sale_post.h"

#include <algorithm>

#include "db/error.h"
#include "db/pos_options/pos_options.h"
#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/sales/checkout_deposit.h"
#include "db/sales/line_pricing.h"
#include "db/sales/sale_store.h"
#include "db/sales/source_document.h"
#include "db/stock/fifo_consume.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"
#include <cmath>

namespace kr::sales {
namespace {

std::string trimmed(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

// The attempt's key: a second till retrying the same id waits here and then
// finds the first one's sale.
void lock_attempt(db::Connection& c, const std::string& sale_id) {
  if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {sale_id});
}

// Replays a stored sale of the same content; refuses another sale under a
// stored id. Returns true when the sale was stored already.
bool replay_stored(db::Connection& c, Sale& sale) {
  std::optional<Sale> stored = sale_get(c, sale.id);
  if (!stored) return false;
  if (!sale_same_content(*stored, sale)) fail(coded_error("checkout.attempt-reused"));
  sale = std::move(*stored);
  return true;
}

double stock_of(db::Connection& c, const std::string& product_id) {
  return c.one(c.render("SELECT stock FROM products WHERE id = {p1}"), {product_id},
               [](const db::Row& r) { return r.real(0); });
}

void check_stock(db::Connection& c, const pos::PosOptions& o, const SaleItem& item, bool confirmed_no_stock) {
  if (!(item.quantity > 0)) return;
  if (!o.allow_negative_stock) {
    const double stock = stock_of(c, item.id);
    if (item.quantity > stock + 1e-4) {
      nlohmann::json d = nlohmann::json::object();
      d["inStock"] = stock;
      d["name"] = item.name;
      fail(coded_refusal("stock.insufficient", d));
    }
  } else if (o.confirm_sales_without_stock && !confirmed_no_stock) {
    if (item.quantity > stock_of(c, item.id) + 1e-4) {
      nlohmann::json d = nlohmann::json::object();
      d["name"] = item.name;
      fail(coded_refusal("stock.confirm-required", d));
    }
  }
}

// Reads each line's article, which gives the line its VAT rate and, when
// the caller's rights are known, checks its price; then costs every line and
// takes goods out of stock. Returns whether stock moved (false in
// financial-only mode).
bool post_lines(db::Connection& c, Sale& sale, bool confirmed_no_stock, const std::optional<pos::PosOptions>& given,
                const std::optional<PricingRights>& rights) {
  const pos::PosOptions o = given ? *given : pos::pos_options_read(c);
  std::vector<std::string> ids;
  ids.reserve(sale.items.size());
  for (const SaleItem& it : sale.items) ids.push_back(it.id);
  // Goods only, none given back, and no stock to check line by line: the
  // lines are drawn together, in a few statements, while the products stay
  // locked. Their layers are then read in the round trip that locks the
  // products; should a line turn out to be a service, that read goes unused
  // and the lines are drawn one by one.
  const bool no_stock_check = o.allow_negative_stock && !o.confirm_sales_without_stock;
  const bool may_draw_together = c.is_postgres() && !o.financial_only_mode && no_stock_check &&
                                 sale.items.size() > 1 &&
                                 std::ranges::all_of(sale.items, [](const SaleItem& it) { return it.quantity >= 0; });
  std::optional<stock::GoodsLinesDraw> draw;
  std::optional<db::Connection::Step> layers;
  if (may_draw_together) {
    std::vector<std::pair<std::string, double>> lines;
    lines.reserve(sale.items.size());
    for (const SaleItem& it : sale.items) lines.emplace_back(it.id, it.quantity);
    layers = draw.emplace(std::move(lines)).read();
  }
  // The products are locked before anything of their stock is read.
  const std::vector<std::optional<LineArticle>> articles =
      line_articles_read(c, ids, !o.financial_only_mode, layers ? &*layers : nullptr);
  for (std::size_t i = 0; i < sale.items.size(); ++i)
    if (articles[i]) sale.items[i].vatRate = articles[i]->vat_rate;
  if (rights) check_sale_prices(c, sale, articles, *rights);
  if (o.financial_only_mode) {
    for (SaleItem& it : sale.items) it.cost = 0;
    return false;
  }
  const bool together = may_draw_together && std::ranges::none_of(articles, [](const std::optional<LineArticle>& a) {
                          return a && a->product_type == "service";
                        });
  if (together) {
    const std::vector<double> costs = draw->write(c);
    for (std::size_t i = 0; i < sale.items.size(); ++i) {
      SaleItem& it = sale.items[i];
      it.stockTracked = true;
      it.cost = it.quantity > 0 ? costs[i] / it.quantity : 0;
    }
    return true;
  }
  for (std::size_t i = 0; i < sale.items.size(); ++i) {
    SaleItem& it = sale.items[i];
    it.stockTracked = true;
    if (articles[i] && articles[i]->product_type == "service") {
      it.stockTracked = false;
      const double service = articles[i]->cost;
      it.cost = it.serviceCost && std::isfinite(*it.serviceCost) && *it.serviceCost >= 0 ? *it.serviceCost : service;
      continue;
    }
    check_stock(c, o, it, confirmed_no_stock);
    const double cost = stock::batches_consume_fifo_goods(c, it.id, it.quantity);
    it.cost = it.quantity > 0 ? cost / it.quantity : 0;
  }
  return true;
}

struct PostSteps {
  const std::optional<contacts::CreditAuthoriser>* authoriser = nullptr;
  const std::optional<std::string>* source_document = nullptr;
  bool confirmed_no_stock = false;
  bool six_column_terms = false;
  const std::optional<pos::PosOptions>* options = nullptr;
  const std::optional<PricingRights>* pricing = nullptr;
};

void run_post(db::Connection& c, Sale& sale, const std::optional<cash::CashMovement>& cash, const PostSteps& p) {
  if (sale.sessionId) cash::require_open_work_session(c, *sale.sessionId);
  if (p.source_document && p.source_document->has_value())
    settle_source_document(c, **p.source_document, sale.id, now_timestamp_text());
  static const std::optional<contacts::CreditAuthoriser> kNone;
  const auto terms = contacts::credit_customer_check(c, sale, p.authoriser ? *p.authoriser : kNone);
  static const std::optional<pos::PosOptions> kRead;
  static const std::optional<PricingRights> kUnchecked;
  // A new sale is never born refunded, whatever the caller sent.
  sale.refundedItems.reset();
  sale.fullyRefunded.reset();
  // Everything that needs neither the articles nor their stock is written
  // before the products are locked: other tills selling the same articles
  // wait on those rows until this commit, so they are taken last.
  sale_check_not_filed(c, sale);
  if (cash) cash::cash_movement_upsert(c, *cash);
  if (sale.sessionId) cash::session_totals_add(c, *sale.sessionId, sale);
  const bool moved = post_lines(c, sale, p.confirmed_no_stock, p.options ? *p.options : kRead,
                                p.pricing ? *p.pricing : kUnchecked);
  if (sale.paymentMethod == "credit" && sale.clientId) contacts::contact_balance_add(c, *sale.clientId, -sale.total);
  // Both callers looked the id up under the attempt's lock: the sale is new.
  sale_insert_posted(c, sale, moved);
  if (terms) {
    if (p.six_column_terms) {
      const contacts::CreditAuthoriser a = p.authoriser && p.authoriser->has_value() ? **p.authoriser : contacts::CreditAuthoriser{};
      c.execute(c.render("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date, limit_overridden, "
                         "authorized_by, authorized_by_name) VALUES ({p1}, {p2}, {p3}, {p4}, NULLIF({p5}, ''), "
                         "NULLIF({p6}, ''))"),
                {sale.id, terms->customer_id, terms->due_date, terms->limit_overridden, a.userId, a.userName});
    } else {
      c.execute(c.render("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) "
                         "VALUES ({p1}, {p2}, {p3})"),
                {sale.id, terms->customer_id, terms->due_date});
    }
  }
}

}  // namespace

bool sale_post(db::DbState& db, Sale& sale, const std::optional<cash::CashMovement>& cash, bool confirmed_no_stock,
               const std::optional<PricingRights>& pricing) {
  if (trimmed(sale.id).empty()) fail("Sale requires an id");
  require_finite_amounts(sale);
  return db.transact([&](db::Connection& c) {
    if (sale.businessDate) cash::lock_closure_day_shared(c, *sale.businessDate);
    if (sale.registerId) cash::lock_register_key(c, *sale.registerId);
    lock_attempt(c, sale.id);
    if (replay_stored(c, sale)) return true;
    run_post(c, sale, cash, PostSteps{nullptr, nullptr, confirmed_no_stock, false, nullptr, &pricing});
    return false;
  });
}

bool checkout_post(db::DbState& db, Sale& sale, const std::optional<cash::CashMovement>& cash,
                   const CheckoutExtras& extras) {
  if (trimmed(sale.id).empty()) fail("Checkout requires a sale id");
  require_finite_amounts(sale);
  return db.transact([&](db::Connection& c) {
    if (sale.businessDate) cash::lock_closure_day_shared(c, *sale.businessDate);
    cash::lock_register_key(c, extras.till_state.registerId);
    // The till-state key too, which the register's own writes of that row take.
    if (c.is_postgres()) registers::lock_register_session_pg(c, extras.till_state.registerId);
    lock_attempt(c, sale.id);
    if (replay_stored(c, sale)) return true;
    lock_checkout_deposit(c, sale, extras.deposit);
    // The till's own row, before the shared articles are locked.
    registers::register_session_upsert(c, extras.till_state);
    run_post(c, sale, cash,
             PostSteps{&extras.authoriser, &extras.source_document_id, extras.confirmed_no_stock, true, &extras.options,
                       &extras.pricing});
    book_checkout_deposit(c, sale, extras.deposit);
    return false;
  });
}

}  // namespace kr::sales
