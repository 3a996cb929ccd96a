// The till's routes for other tills signed in as users: record a sale on
// this PC's register, read the sales, the POS options and the drawer's
// journal, and book a pay-in or pay-out.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/cash/cash_operation_commands.h"
#include "app/sales/sale_events.h"
#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_steps.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/cash/cash_json.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/cash/shifts.h"
#include "db/json/record.h"
#include "db/pos_options/pos_options.h"
#include "db/read/reader.h"
#include "db/requests/write_requests.h"
#include "db/sales/checkout_price_check.h"
#include "db/sales/money.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "db/staff/ended_staff.h"
#include "db/sync/feed_privacy.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"

namespace kr::app::server {

struct RestSaleItem {
  std::string product_id;
  std::string name;
  double quantity = 0;
  double unit_price = 0;
  double vat_rate = 0;
  std::optional<std::string> price_list_id;
  std::optional<std::string> price_list_name;
  std::optional<std::string> promotion_campaign_id;
  std::optional<std::string> promotion_campaign_name;
  std::optional<std::string> promotion_rule_id;
  std::optional<std::string> promotion_rule_name;
  double promotion_savings = 0;
};

struct RestSalePayload {
  std::optional<std::int64_t> expected_cursor;
  std::string user_id;
  std::string user_name;
  std::vector<RestSaleItem> items;
  double subtotal = 0;
  double discount = 0;
  double total = 0;
  std::string payment_method;
  bool confirmed_no_stock = false;
  // The client's own id for the sale: sent again after a lost reply, it
  // answers the sale already recorded instead of selling twice.
  std::optional<std::string> sale_id;
  // The sale whose goods come back, for lines of a negative quantity.
  std::optional<std::string> source_sale_id;
};

struct CashMovementPayload {
  std::string type;
  double amount = 0;
  std::string note;
  std::string user_id;
  std::string user_name;
  std::optional<std::string> register_id;
  std::optional<std::string> business_date;
  std::optional<std::string> session_id;
  std::optional<std::string> shift_id;
  std::optional<std::string> source_id;
  // The client's key for this movement: sent again after a lost reply, it
  // answers the movement already booked.
  std::optional<std::string> request_id;
};

template <>
const RecordSpec<RestSaleItem>& record_spec<RestSaleItem>() {
  using R = RestSaleItem;
  static const RecordSpec<R> spec{
      "RestSaleItem",
      {field("product_id", &R::product_id), field("name", &R::name), field("quantity", &R::quantity),
       field("unit_price", &R::unit_price), field_or_default("vat_rate", &R::vat_rate),
       field_or_default("price_list_id", &R::price_list_id, {"priceListId"}),
       field_or_default("price_list_name", &R::price_list_name, {"priceListName"}),
       field_or_default("promotion_campaign_id", &R::promotion_campaign_id, {"promotionCampaignId"}),
       field_or_default("promotion_campaign_name", &R::promotion_campaign_name, {"promotionCampaignName"}),
       field_or_default("promotion_rule_id", &R::promotion_rule_id, {"promotionRuleId"}),
       field_or_default("promotion_rule_name", &R::promotion_rule_name, {"promotionRuleName"}),
       field_or_default("promotion_savings", &R::promotion_savings, {"promotionSavings"})}};
  return spec;
}

template <>
const RecordSpec<RestSalePayload>& record_spec<RestSalePayload>() {
  using R = RestSalePayload;
  static const RecordSpec<R> spec{
      "RestSalePayload",
      {field("expected_cursor", &R::expected_cursor), field("user_id", &R::user_id),
       field("user_name", &R::user_name), field("items", &R::items), field("subtotal", &R::subtotal),
       field_or_default("discount", &R::discount), field("total", &R::total),
       field("payment_method", &R::payment_method), field_or_default("confirmed_no_stock", &R::confirmed_no_stock), field_or_default("sale_id", &R::sale_id),
       field_or_default("source_sale_id", &R::source_sale_id)}};
  return spec;
}

template <>
const RecordSpec<CashMovementPayload>& record_spec<CashMovementPayload>() {
  using R = CashMovementPayload;
  static const RecordSpec<R> spec{
      "CashMovementPayload",
      {field("type", &R::type), field("amount", &R::amount), field("note", &R::note), field("user_id", &R::user_id),
       field("user_name", &R::user_name), field_or_default("register_id", &R::register_id),
       field_or_default("business_date", &R::business_date), field_or_default("session_id", &R::session_id),
       field_or_default("shift_id", &R::shift_id), field_or_default("source_id", &R::source_id),
       field_or_default("request_id", &R::request_id, {"requestId"})}};
  return spec;
}

namespace {

constexpr const char* kTillWindow = "main";
constexpr std::size_t kListPage = 1000;

sales::SaleItem sale_item_of(const RestSaleItem& in) {
  sales::SaleItem it;
  it.id = in.product_id;
  it.name = in.name;
  it.quantity = in.quantity;
  it.price = in.unit_price;
  it.cost = 0;
  it.vatRate = in.vat_rate;
  it.priceListId = in.price_list_id;
  it.priceListName = in.price_list_name;
  it.promotionCampaignId = in.promotion_campaign_id;
  it.promotionCampaignName = in.promotion_campaign_name;
  it.promotionRuleId = in.promotion_rule_id;
  it.promotionRuleName = in.promotion_rule_name;
  it.promotionSavings = in.promotion_savings;
  return it;
}

std::optional<cash::CashMovement> phone_sale_cash_record(const sales::Sale& sale) {
  if (sale.paymentMethod != "cash" || sale.total == 0) return std::nullopt;
  cash::CashMovement m;
  m.id = "cash-for-" + sale.id;
  m.type = sale.total < 0 ? "return" : "sale";
  m.amount = std::fabs(cash::sale_cash_amount(sale));
  m.timestamp = sale.timestamp;
  m.note = coded_note_text("mobile-sale");
  m.userId = sale.cashierId;
  m.userName = sale.cashierName;
  m.registerId = sale.registerId;
  m.businessDate = sale.businessDate;
  m.shiftId = sale.shiftId;
  m.sessionId = sale.sessionId;
  m.sourceId = sale.id;
  return m;
}

bool allowed(const AuthContext& who, std::string_view flag) {
  return auth::has_permission(who.role, who.permissions, flag);
}

sales::PricingRights pricing_rights_of(const AuthContext& who) {
  return {allowed(who, auth::perm::kUsePrixLibre), allowed(who, auth::perm::kApplyDiscount),
          allowed(who, auth::perm::kApplyGift)};
}

// Goods given back over this route: the refund right, and the sale they were
// sold on, which must hold at least that many of each article not yet
// refunded. Money paid back in cash leaves the drawer: the cash-out right too.
// Answers the lines of that sale.
std::optional<std::vector<sales::SaleItem>> check_goods_given_back(db::DbState& db, const AuthContext& who,
                                                                   const RestSalePayload& body,
                                                                   const sales::Sale& sale) {
  const bool gives_back = sale.total < 0 || std::any_of(sale.items.begin(), sale.items.end(),
                                                        [](const sales::SaleItem& it) { return it.quantity < 0; });
  if (!gives_back) return std::nullopt;
  if (!allowed(who, auth::perm::kProcessRefund)) refuse(403, coded_error("permission.refunds"));
  if (sale.paymentMethod == "cash" && sale.total < 0) require_flag(who, auth::perm::kPerformCashOut);
  const std::string source_id = body.source_sale_id.value_or("");
  if (source_id.find_first_not_of(" \t\r\n") == std::string::npos)
    refuse(400, "Un retour doit indiquer la vente d'origine");
  const auto source =
      answering(500, [&] { return db.run([&](db::Connection& c) { return sales::sale_get(c, source_id); }); });
  if (!source) refuse(404, coded_error("sale.not-found"));
  const auto refunded = source->refundedItems.value_or(std::vector<std::string>{});
  for (const sales::SaleItem& line : sale.items) {
    if (!(line.quantity < 0)) continue;
    double sold = 0, returned = 0;
    for (const sales::SaleItem& it : source->items)
      if (it.id == line.id && std::find(refunded.begin(), refunded.end(), it.id) == refunded.end())
        sold += it.quantity;
    for (const sales::SaleItem& it : sale.items)
      if (it.id == line.id && it.quantity < 0) returned -= it.quantity;
    if (returned > sold + 1e-4)
      refuse(409, "Retour refusé : « " + line.name + " » n'a pas été vendu en cette quantité sur la vente d'origine");
    // Paid back no more than it was sold for there: no unit above the
    // dearest the source sold, and the units given back together no more
    // than the dearest of that many there (six units of a pack sold at 7
    // are not paid back at the single unit's 10).
    std::vector<std::pair<double, double>> sold_at;  // price, quantity
    for (const sales::SaleItem& it : source->items)
      if (it.id == line.id && it.quantity > 0) sold_at.emplace_back(it.price, it.quantity);
    std::sort(sold_at.begin(), sold_at.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const double paid = sold_at.empty() ? 0 : sold_at.front().first;
    double worth = 0, left = returned;
    for (const auto& [price, quantity] : sold_at) {
      const double take = std::min(quantity, left);
      worth += take * price;
      left -= take;
      if (!(left > 0)) break;
    }
    double asked = 0;
    for (const sales::SaleItem& it : sale.items)
      if (it.id == line.id && it.quantity < 0) asked -= it.quantity * it.price;
    if (line.price > paid + 0.005 || asked > worth + 0.005)
      refuse(409, "Retour refusé : « " + line.name + " » n'a pas été vendu à ce prix sur la vente d'origine");
  }
  return source->items;
}

// The core's pricing refusals are the caller's fault, not the server's.
unsigned sale_refusal_status(const std::string& text) {
  if (error_code_of(text) == std::optional<std::string>("checkout.attempt-reused")) return 409;
  if (text.starts_with("Article inconnu")) return 400;
  if (text.starts_with("Prix refusé") || text.starts_with("Remise refusée")) return 403;
  return error_code_of(text) ? 409 : 400;
}

LanResponse post_sale(const LanServerState& state, LanRequest& req) {
  const RestSalePayload body = read_json_body<RestSalePayload>(req);
  const AuthContext& who = identity(req);
  // The caller is the cashier: nobody records a sale in another's name.
  if (body.user_id != who.user_id) refuse(403, coded_error("session.not-yours"));
  body_cursor_check(state, req, body.expected_cursor);
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  const std::string register_id = answering(503, [&] { return tills::require_bound_register(*state.app, kTillWindow); });
  // A sale sent again after a lost reply answers the one recorded, whatever
  // the day is now: a day that turned or closed in between would refuse it
  // as a new sale, and the cashier would ring it up a second time.
  if (body.sale_id) {
    const auto stored = answering(500, [&] {
      return db.run([&](db::Connection& c) { return sales::sale_get(c, *body.sale_id); });
    });
    if (stored) {
      sales::Sale sent;
      for (const RestSaleItem& it : body.items) sent.items.push_back(sale_item_of(it));
      sent.total = body.total;
      sent.paymentMethod = body.payment_method;
      sent.clientNumber = 1;
      sent.cashierId = who.user_id;
      if (!sales::sale_same_content(*stored, sent)) refuse(409, coded_error("checkout.attempt-reused"));
      announce_stock_change(state);
      record_sale_events(db, stored->id, stored->cashierId);
      std::string out;
      sales::write_sale(out, *stored);
      return json_reply(std::move(out));
    }
  }
  const std::string today = staff::local_date_today();
  // On SQLite the checks before the sale read beside the writer: every
  // turn at the writer's lock is one the till's own checkout and the other
  // phones' sales queue behind, and the sale's transaction checks the
  // session and the day again under it. (PostgreSQL's reads here lock rows.)
  std::optional<db::ReaderScope> reading;
  if (db.dialect() == db::Dialect::Sqlite) reading.emplace();
  const auto shift = answering(500, [&] { return cash::open_shift_of_register(db, register_id, today); });
  if (!shift) refuse(409, "An open business day is required before recording a mobile sale");
  // The sale and its cash go into the cashier's own work session when there
  // is one, so that the drawer's expected cash follows what was sold; a day
  // open without a session of theirs still sells, booked on the register's
  // shift alone, as a phone's sale synced later is.
  const auto session = answering(500, [&] {
    return db.run([&](db::Connection& c) { return cash::countable_session_lookup(c, register_id, who.user_id, today); });
  });

  sales::Sale sale;
  sale.id = body.sale_id ? *body.sale_id : sales::new_sale_id();
  sale.timestamp = now_timestamp_text();
  sale.registerId = register_id;
  sale.businessDate = today;
  sale.shiftId = shift->id;
  sale.sessionId = session;
  for (const RestSaleItem& it : body.items) sale.items.push_back(sale_item_of(it));
  sale.subtotal = body.subtotal;
  sale.discount = body.discount;
  sale.discountType = "fixed";
  sale.total = body.total;
  sale.paymentMethod = body.payment_method;
  sale.clientNumber = 1;
  sale.cashierId = who.user_id;
  sale.cashierName = who.user_name;
  answering(409, [&] { sales::checkout_price_check(sale); });
  const auto sold_lines = check_goods_given_back(db, who, body, sale);
  const pos::PosOptions options = answering(500, [&] { return pos::pos_options_read(db); });
  reading.reset();
  if (options.enable_stamp_duty && sale.paymentMethod == "cash" && sale.total > 0) {
    sale.stampDuty = sales::stamp_duty(sale.total);
    sale.total += sale.stampDuty;
  }
  const auto movement = phone_sale_cash_record(sale);
  try {
    // Priced against the catalogue within the caller's rights, as the till's
    // own checkout is.
    // Goods given back take back the VAT of the sale they came from.
    sales::sale_post(db, sale, movement, body.confirmed_no_stock, pricing_rights_of(who), std::nullopt, std::nullopt,
                     sold_lines ? &*sold_lines : nullptr);
  } catch (const Error& e) {
    // A sale that breaks a rule (stock, VAT, payment method, price, a reused
    // attempt) is the caller's fault; a failing database is not.
    refuse_error(e, sale_refusal_status(e.what()));
  }
  // A replay is announced again, as the till's own replay is: the client
  // that lost the first reply may also have missed its events.
  announce_stock_change(state);
  record_sale_events(db, sale.id, sale.cashierId);
  std::string out;
  sales::write_sale(out, sale);
  return json_reply(std::move(out));
}

// The whole history, newest first, read a page at a time so that the tills
// writing meanwhile wait for one page, never for the whole list.
// `shown` leaves rows out of the answer, never out of the paging.
template <class Page, class Write, class Shown>
std::string paged_list(Page&& page, Write&& write, Shown&& shown) {
  std::string out = "[";
  std::optional<std::pair<std::string, std::string>> after;
  for (bool first = true;;) {
    const auto rows = answering(500, [&] { return page(after); });
    for (const auto& row : rows) {
      if (!shown(row)) continue;
      if (!first) out += ',';
      first = false;
      write(out, row);
    }
    if (rows.size() < kListPage) break;
    after.emplace(rows.back().timestamp, rows.back().id);
  }
  out += ']';
  return out;
}

template <class Page, class Write>
std::string paged_list(Page&& page, Write&& write) {
  return paged_list(page, write, [](const auto&) { return true; });
}

LanResponse list_sales(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewSalesHistory);
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  return json_reply(paged_list([&](const auto& after) { return sales::sale_rows_page(db, after, kListPage); },
                               [](std::string& out, const sales::Sale& s) { sales::write_sale(out, s); }));
}

LanResponse pos_options(const LanServerState& state, LanRequest&) {
  return json_reply(answering(500, [&] { return pos::pos_options_json_text(pos::pos_options_read(*lan_db(state))); }));
}

// Pay is the manager's: to anyone else a salary or an advance paid from the
// drawer is a pay-out among the others, its amount kept (the drawer's count
// needs it), without the person, the pay label or the note.

// Without the day's treasury a reader sees what the window's list shows
// them: their own movements of this PC's drawer, their sales' amounts only
// with the right to their session's sales, so that a blind count stays
// blind.
LanResponse list_cash(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = require_flag(req, auth::perm::kViewCashHistory);
  const bool sees_pay = is_manager(who);
  const bool whole_day = auth::has_permission(who.role, who.permissions, auth::perm::kViewDayTreasury);
  const bool own_sales = auth::has_permission(who.role, who.permissions, auth::perm::kViewOwnSessionSales);
  std::string drawer;
  if (!whole_day) drawer = answering(503, [&] { return tills::require_bound_register(*state.app, kTillWindow); });
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  return json_reply(paged_list(
      [&](const auto& after) {
        auto page = cash::cash_movements_page(db, after, kListPage);
        for (auto& m : page) {
          if (!sees_pay && db::pay_cash_movement(m.id, m.sourceId.value_or(""), m.note))
            m.note = std::string(db::kPayOutShown);
          if (!whole_day && m.type == "sale" && !own_sales) m.amount = 0;
        }
        return page;
      },
      [](std::string& out, const cash::CashMovement& m) { json::append_json(out, m); },
      [&](const cash::CashMovement& m) {
        return whole_day || (m.userId == who.user_id && m.registerId == drawer);
      }));
}

// A refusal of the treasury is the client's to show, as POST /sales answers
// the checkout's: a request id (or a movement's id) already used for other
// content, a coded refusal of the till's state (no open day, the day
// closed, no session of the caller's) and a pay-out the drawer does not
// hold conflict with the till (409); any other is the request's own (an
// amount out of bounds, 400). A failing database stays the server's
// (refuse_error keeps it 500).
unsigned cash_refusal_status(const std::string& text) {
  if (text == "Identifiant de requête déjà utilisé" || text == "Cet identifiant de mouvement est déjà utilisé" ||
      text == "Opération refusée, voir le responsable" || error_code_of(text))
    return 409;
  return 400;
}

LanResponse post_cash(const LanServerState& state, LanRequest& req) {
  const CashMovementPayload body = read_json_body<CashMovementPayload>(req);
  const AuthContext& who = identity(req);
  // The window's own rule: the right of the type, and no sale nor return
  // entered by hand (the caller's mistake, not the server's).
  const auto right = manual_cash_right(body.type);
  if (!right) {
    if (body.type != "sale" && body.type != "return") refuse(400, "Unknown cash movement type: " + body.type);
    refuse(400, "Only pay-in and pay-out movements may be entered manually");
  }
  require_flag(req, *right);
  answering(503, [&] { return tills::require_bound_register(*state.app, kTillWindow); });
  if (body.request_id) answering(400, [&] { db::require_request_id(*body.request_id); });
  cash::CashMovement m;
  m.type = body.type;
  m.amount = body.amount;
  m.note = body.note;
  // Into the caller's own session, whoever the body names.
  m.userId = who.user_id;
  m.userName = who.user_name;
  m.businessDate = body.business_date;
  m.sessionId = body.session_id;
  m.shiftId = body.shift_id;
  m.sourceId = body.source_id;
  try {
    return json_reply(json::to_json_text(cash_create_db(*state.app, kTillWindow, std::move(m), body.request_id)));
  } catch (const Error& e) {
    refuse_error(e, cash_refusal_status(e.what()));
  }
}

}  // namespace

void register_till_routes(Router& r) {
  r.post("/sales", Group::Protected, post_sale);
  r.get("/sales", Group::Protected, list_sales);
  r.get("/pos-options", Group::Protected, pos_options);
  r.get("/cash", Group::Protected, list_cash);
  r.post("/cash", Group::Protected, post_cash);
}

}  // namespace kr::app::server
