#include "db/sales/sale_post.h"

#include <algorithm>

#include "db/error.h"
#include "db/frame/db_fault.h"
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
// finds the first one's sale. The keys before it go out with it, and it with
// the look-up of the id, in one round trip.
void lock_attempt(db::Connection& c, const std::string& sale_id) {
  cash::lock_key(c, sale_id, cash::KeyTaken::WithNextStatement);
}

constexpr auto kWithLookUp = cash::KeyTaken::WithNextStatement;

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

// A line of no article (a free line, an article purged from the bin) has
// no stock to check: it moves none.
void check_stock(db::Connection& c, const pos::PosOptions& o, const SaleItem& item, bool has_article,
                 bool confirmed_no_stock) {
  if (!(item.quantity > 0) || !has_article) return;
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

bool all_goods(const std::vector<std::optional<LineArticle>>& articles) {
  return std::ranges::none_of(articles,
                              [](const std::optional<LineArticle>& a) { return a && a->product_type == "service"; });
}

// A sale whose lines are worked out before its products are locked, and
// whose lock and writes go out with its commit: the products are then locked
// for no round trip between the till and the server.
struct DrawnAhead {
  explicit DrawnAhead(std::vector<std::pair<std::string, double>> lines) : draw(std::move(lines)) {}
  stock::GoodsLinesDraw draw;
  std::vector<std::string> article_texts;
  void write(db::Connection& c) { draw.write_ahead(c, line_article_columns(), article_texts); }
};

// The lines worked out from the articles and layers as they stand, unlocked:
// the articles give the VAT rates and the price checks, the layers the costs.
// Nothing of `sale` changes unless it returns true; it returns false (and
// the lines are then drawn after the lock) for a line that is a service or
// no known article, or a refusal, which the checks under the lock then give.
bool lines_drawn_ahead(db::Connection& c, Sale& sale, const std::optional<PricingRights>& rights,
                       std::optional<DrawnAhead>& ahead) {
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, double>> lines;
  for (const SaleItem& it : sale.items) {
    ids.push_back(it.id);
    lines.emplace_back(it.id, it.quantity);
  }
  ahead.emplace(std::move(lines));
  const db::Connection::Step layers = ahead->draw.read_ahead();
  ArticlesAhead read = line_articles_read_ahead(c, ids, layers);
  const bool known = std::ranges::all_of(read.articles, [](const auto& a) { return a.has_value(); });
  if (!known || !all_goods(read.articles)) return false;
  if (rights) {
    try {
      check_sale_prices(c, sale, read.articles, *rights);
    } catch (const DbFault&) {
      throw;
    } catch (const Error&) {
      return false;
    }
  }
  std::vector<double> fallback;
  for (const auto& a : read.articles) fallback.push_back(a->cost);
  const std::vector<double> costs = ahead->draw.draw_ahead(fallback);
  for (std::size_t i = 0; i < sale.items.size(); ++i) {
    SaleItem& it = sale.items[i];
    it.vatRate = read.articles[i]->vat_rate;
    it.stockTracked = true;
    it.cost = it.quantity > 0 ? costs[i] / it.quantity : 0;
  }
  ahead->article_texts = std::move(read.texts);
  return true;
}

// Reads each line's article, which gives the line its VAT rate and, when
// the caller's rights are known, checks its price; then costs every line and
// takes goods out of stock. Returns whether stock moved (false in
// financial-only mode). With `ahead` given, a sale of goods only may be
// worked out before the lock instead (lines_drawn_ahead): `ahead` then holds
// the writes, for the caller to send last.
bool post_lines(db::Connection& c, Sale& sale, bool confirmed_no_stock, const std::optional<pos::PosOptions>& given,
                const std::optional<PricingRights>& rights, std::optional<DrawnAhead>* ahead) {
  const pos::PosOptions o = given ? *given : pos::pos_options_read(c);
  std::vector<std::string> ids;
  ids.reserve(sale.items.size());
  for (const SaleItem& it : sale.items) ids.push_back(it.id);
  // Goods only, none given back, and no stock to check line by line: the
  // lines are drawn together, in a few statements, while the products stay
  // locked (on SQLite, while the writer is held). On PostgreSQL their layers
  // are then read in the round trip that locks the products; should a line
  // turn out to be a service, that read goes unused and the lines are drawn
  // one by one.
  const bool no_stock_check = o.allow_negative_stock && !o.confirm_sales_without_stock;
  const bool goods_lines = !o.financial_only_mode && no_stock_check && !sale.items.empty() &&
                           std::ranges::all_of(sale.items, [](const SaleItem& it) { return it.quantity >= 0; });
  // A serial is marked sold with the sale's row, which goes out before the
  // lock on this way: sales of serials take the way below, under the lock.
  const bool serials = std::ranges::any_of(sale.items, [](const SaleItem& it) { return !it.serials.empty(); });
  if (goods_lines && c.is_postgres() && ahead && !serials && lines_drawn_ahead(c, sale, rights, *ahead)) return true;
  if (ahead) ahead->reset();
  const bool may_draw_together = goods_lines && sale.items.size() > 1;
  std::optional<stock::GoodsLinesDraw> draw;
  std::optional<db::Connection::Step> layers;
  if (may_draw_together) {
    std::vector<std::pair<std::string, double>> lines;
    lines.reserve(sale.items.size());
    for (const SaleItem& it : sale.items) lines.emplace_back(it.id, it.quantity);
    draw.emplace(std::move(lines));
    if (c.is_postgres()) layers = draw->read();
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
  // An article in the recycle bin has no shelf until it is restored: sold
  // without its stock, its restore would bring back the units sold.
  for (std::size_t i = 0; i < sale.items.size(); ++i)
    if (!articles[i] && c.exists(c.render("SELECT 1 FROM archived_products WHERE id = {p1}"), {sale.items[i].id}))
      fail(sale.items[i].name + " : cet article a été supprimé, restaurez-le depuis la corbeille");
  if (may_draw_together && all_goods(articles)) {
    if (!layers) draw->read_now(c);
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
    check_stock(c, o, it, articles[i].has_value(), confirmed_no_stock);
    // A line that brings goods back (a negative quantity) carries the cost
    // they come back at, which the books take back into the stock.
    const double cost = stock::batches_consume_fifo_goods(c, it.id, it.quantity);
    it.cost = it.quantity != 0 ? cost / it.quantity : 0;
  }
  return true;
}

struct PostSteps {
  const std::optional<contacts::CreditAuthoriser>* authoriser = nullptr;
  const std::optional<std::string>* source_document = nullptr;
  // The document is settled only if it is still open (a sale made elsewhere).
  bool source_if_open = false;
  bool confirmed_no_stock = false;
  bool six_column_terms = false;
  const std::optional<pos::PosOptions>* options = nullptr;
  const std::optional<PricingRights>* pricing = nullptr;
  // Whether the lines may be worked out before the products are locked.
  bool ahead = false;
  // The sale the goods given back were sold on, when the caller names it.
  const std::vector<SaleItem>* sold_lines = nullptr;
};

// A line giving goods back cancels part of the sale they were sold on, and
// with it the VAT charged there: it keeps the rate of that sale's line of
// the article, not the rate the article carries today.
void keep_sold_rates(Sale& sale, const std::vector<SaleItem>& sold) {
  for (SaleItem& it : sale.items) {
    if (!(it.quantity < 0)) continue;
    const auto line = std::find_if(sold.begin(), sold.end(),
                                   [&](const SaleItem& s) { return s.id == it.id && s.quantity > 0; });
    if (line != sold.end()) it.vatRate = line->vatRate;
  }
}

// The callers find the register's open shift before this transaction takes
// the day's key: a closure that committed while the sale waited for it has
// closed that shift, and the sale would land, unstamped, in the sealed day.
void require_shift_still_open(db::Connection& c, const Sale& sale) {
  if (!sale.shiftId) return;
  const auto status = c.optional(c.render("SELECT status FROM shifts WHERE id = {p1}"), {*sale.shiftId},
                                 [](const db::Row& r) { return r.text(0); });
  if (status && *status != "open") fail(coded_error("day.closed"));
}

void run_post(db::Connection& c, Sale& sale, const std::optional<cash::CashMovement>& cash, const PostSteps& p) {
  require_shift_still_open(c, sale);
  if (sale.sessionId) cash::require_open_work_session(c, *sale.sessionId);
  if (p.source_document && p.source_document->has_value()) {
    if (p.source_if_open)
      settle_source_document_if_open(c, **p.source_document, sale.id, now_timestamp_text());
    else
      settle_source_document(c, **p.source_document, sale.id, now_timestamp_text());
  }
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
  // A sale on account writes its customer's balance and terms once its lines
  // are known: its lines are drawn after the lock.
  std::optional<DrawnAhead> ahead;
  const bool moved = post_lines(c, sale, p.confirmed_no_stock, p.options ? *p.options : kRead,
                                p.pricing ? *p.pricing : kUnchecked,
                                p.ahead && sale.paymentMethod != "credit" && !terms ? &ahead : nullptr);
  if (p.sold_lines) keep_sold_rates(sale, *p.sold_lines);
  if (sale.paymentMethod == "credit" && sale.clientId) contacts::contact_balance_add(c, *sale.clientId, -cash::sale_cash_amount(sale));
  // Both callers looked the id up under the attempt's lock: the sale is new.
  sale_insert_posted(c, sale, moved);
  // The lock and the writes of lines worked out ahead go out with the commit,
  // after the sale's row: nothing else is sent while the products are locked.
  if (ahead) ahead->write(c);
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

// Posts with the lines worked out ahead, and once more drawn after the lock
// when what they were worked out from changed before it (the first
// transaction then rolled back whole).
template <class Post>
bool posted(Sale& sale, Post&& post) {
  const Sale given = sale;
  try {
    return post(true);
  } catch (const Error& e) {
    if (!stock::drawn_ahead_changed(e)) throw;
  }
  sale = given;
  return post(false);
}

}  // namespace

bool sale_post(db::DbState& db, Sale& sale, const std::optional<cash::CashMovement>& cash, bool confirmed_no_stock,
               const std::optional<PricingRights>& pricing,
               const std::optional<contacts::CreditAuthoriser>& authoriser,
               const std::optional<std::string>& settled_if_open, const std::vector<SaleItem>* sold_lines) {
  if (trimmed(sale.id).empty()) fail("Sale requires an id");
  require_finite_amounts(sale);
  return posted(sale, [&](bool ahead) {
    return db.transact([&](db::Connection& c) {
      if (sale.businessDate) cash::lock_closure_day_shared(c, *sale.businessDate, kWithLookUp);
      if (sale.registerId) cash::lock_register_key(c, *sale.registerId, kWithLookUp);
      lock_attempt(c, sale.id);
      if (replay_stored(c, sale)) return true;
      // Who let a sale pass the limit is kept with its terms.
      run_post(c, sale, cash,
               PostSteps{&authoriser, &settled_if_open, true, confirmed_no_stock, authoriser.has_value(), nullptr,
                         &pricing, ahead, sold_lines});
      return false;
    });
  });
}

bool checkout_post(db::DbState& db, Sale& sale, const std::optional<cash::CashMovement>& cash,
                   const CheckoutExtras& extras) {
  if (trimmed(sale.id).empty()) fail("Checkout requires a sale id");
  require_finite_amounts(sale);
  return posted(sale, [&](bool ahead) {
    return db.transact([&](db::Connection& c) {
      if (sale.businessDate) cash::lock_closure_day_shared(c, *sale.businessDate, kWithLookUp);
      cash::lock_register_key(c, extras.till_state.registerId, kWithLookUp);
      // The till-state key too, which the register's own writes of that row take.
      cash::lock_key(c, registers::register_session_key(extras.till_state.registerId), kWithLookUp);
      lock_attempt(c, sale.id);
      if (replay_stored(c, sale)) {
        // The deposit taken with it is part of what was done: a resend that
        // says another amount was taken would be answered as done while the
        // drawer and the customer's account hold the first.
        const double booked = c.optional(c.render("SELECT amount FROM cash_movements WHERE id = {p1} AND type = 'add'"),
                                          {"cash-deposit-" + sale.id}, [](const db::Row& r) { return r.real(0); })
                                  .value_or(0);
        if (std::fabs(booked - std::max(extras.deposit, 0.0)) > 0.005) fail(coded_error("checkout.attempt-reused"));
        return true;
      }
      lock_checkout_deposit(c, sale, extras.deposit);
      // The till's own row, before the shared articles are locked.
      registers::register_session_upsert(c, extras.till_state);
      run_post(c, sale, cash,
               PostSteps{&extras.authoriser, &extras.source_document_id, false, extras.confirmed_no_stock, true,
                         &extras.options, &extras.pricing, ahead && !(extras.deposit > 0)});
      book_checkout_deposit(c, sale, extras.deposit);
      return false;
    });
  });
}

std::optional<Sale> recorded_sale_of(db::DbState& db, const Sale& sent, std::string_view register_id,
                                     double deposit) {
  if (trimmed(sent.id).empty()) return std::nullopt;
  return db.run([&](db::Connection& c) -> std::optional<Sale> {
    std::optional<Sale> stored = sale_get(c, sent.id);
    if (!stored || !sale_same_content(*stored, sent) || stored->registerId.value_or("") != register_id)
      return std::nullopt;
    const double booked = c.optional(c.render("SELECT amount FROM cash_movements WHERE id = {p1} AND type = 'add'"),
                                      {"cash-deposit-" + sent.id}, [](const db::Row& r) { return r.real(0); })
                              .value_or(0);
    if (std::fabs(booked - std::max(deposit, 0.0)) > 0.005) return std::nullopt;
    return stored;
  });
}

}  // namespace kr::sales
