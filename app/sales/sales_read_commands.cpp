#include "app/sales/sales_read_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/auth/signed_in.h"
#include "app/command/arg_readers.h"
#include "app/sales/sale_args.h"
#include "app/stock/stock_access.h"
#include "db/auth/permissions.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/json/found.h"
#include "db/json/write.h"
#include "db/reports/last_sales.h"
#include "db/reports/report_aggregation.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sales_figures_json.h"
#include "db/sales/sales_figures_rows.h"
#include "db/util/bounds.h"
#include "db/util/date_format.h"

namespace kr::app {
namespace {

std::string write_cursor(const std::optional<std::int64_t>& rev) { return rev ? std::to_string(*rev) : "null"; }
std::string write_number(const double& v) {
  std::string out;
  kr::json::write_number(out, v);
  return out;
}

inline constexpr Reply<std::optional<std::int64_t>> reply_cursor{"reply_cursor", &write_cursor};
inline constexpr Reply<std::optional<sales::SalesChangeSet>> reply_change_set{
    "reply_change_set", &write_record_reply<std::optional<sales::SalesChangeSet>>};
inline constexpr Reply<double> reply_number{"reply_number", &write_number};
inline constexpr Reply<std::vector<reports::LastSale>> reply_last_sales{"reply_last_sales",
                                                                   &write_record_reply<std::vector<reports::LastSale>>};
inline constexpr Reply<sales::SalesFigures> reply_sales_figures{"reply_sales_figures",
                                                                &write_record_reply<sales::SalesFigures>};

inline constexpr Reply<sales::SalesPage> reply_sales_page{"reply_sales_page", &sales::write_sales_page_json};

// The sales one page lists: 2,000 unless fewer are asked; "Taille de page
// invalide" below 1.
std::int64_t sales_page_limit(const std::optional<std::uint64_t>& asked) {
  constexpr std::int64_t kMost = 2000;
  if (!asked) return kMost;
  if (*asked < 1) fail("Taille de page invalide");
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*asked, kMost));
}

// "day", "week" or "month" (a one-member map naming one, without data, too).
reports::Aggregation read_aggregation(const nlohmann::json& v) {
  const auto [name, data] = choice_of(v);
  reports::Aggregation out;
  if (name == "day") {
    out = reports::Aggregation::Day;
  } else if (name == "week") {
    out = reports::Aggregation::Week;
  } else if (name == "month") {
    out = reports::Aggregation::Month;
  } else {
    throw Error("unknown variant `" + name + "`, expected one of `day`, `week`, `month`");
  }
  if (data && !data->is_null()) throw Error(json::type_message(*data, "unit variant"));
  return out;
}

}  // namespace

void add_sales_read_commands(CommandTable& t) {
  t.add("sales_list", "sales", Mode::Async, reply_sales,
        [](App& app, const std::string& token) {
          require_any_right(app, token, {auth::perm::kViewSalesHistory}, "Consultation des ventes refusée");
          return sales::list_sale_rows(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("sales_between", "sales", Mode::Async, reply_sales,
        [](App& app, db::DbState& db, const std::string& from, const std::string& to,
           const std::optional<std::string>& token) {
          require_signed_in(app, token);
          // An unreadable bound would answer the whole history.
          if (!is_date_text(from) || !is_date_text(to)) fail("sales:bad-range");
          return sales::sales_between_dates(db, from, to);
        },
        arg::app, arg::db, arg::Text{"from"}, arg::Text{"to"}, arg::OptText{"authToken"});
  // The sales of a range of days by business day, a page at a time: the
  // screens that read a period's sales whole (the activity workspace, the
  // dashboard) read it so, holding a page of it here at a time. Those two
  // screens are the reports' and the dashboard's, so is the right to read it.
  t.add("sales_page_between", "sales", Mode::Async, reply_sales_page,
        [](App& app, db::DbState& db, const std::string& from, const std::string& to,
           const std::optional<std::string>& cursor, const std::optional<std::uint64_t>& limit,
           const std::optional<std::string>& token) {
          if (!token) fail("Authentification requise");
          require_any_right(app, *token, {auth::perm::kViewReports, auth::perm::kViewDashboard},
                            "Consultation des ventes refusée");
          return sales::sales_page_of_days(db, from, to, cursor, sales_page_limit(limit));
        },
        arg::app, arg::db, arg::Text{"from"}, arg::Text{"to"}, arg::OptText{"cursor"}, arg::OptU64{"limit"},
        arg::OptText{"authToken"});
  // The same by the sales' time: the activity workspace counts a period's
  // sales by when they were made, and a phone's sale sent in days later, or
  // one made on a day left open, carries another business day.
  t.add("sales_page_in_times", "sales", Mode::Async, reply_sales_page,
        [](App& app, db::DbState& db, const std::string& from, const std::string& before,
           const std::optional<std::string>& cursor, const std::optional<std::uint64_t>& limit,
           const std::optional<std::string>& token) {
          if (!token) fail("Authentification requise");
          require_any_right(app, *token, {auth::perm::kViewReports, auth::perm::kViewDashboard},
                            "Consultation des ventes refusée");
          return sales::sales_page_of_times(db, from, before, cursor, sales_page_limit(limit));
        },
        arg::app, arg::db, arg::Text{"from"}, arg::Text{"before"}, arg::OptText{"cursor"}, arg::OptU64{"limit"},
        arg::OptText{"authToken"});
  // The dormant-stock report's last sale of each article, instead of every
  // sale since the shop opened. The report is the reports screen's, so is
  // the right to read it.
  t.add("items_last_sold", "sales", Mode::Async, reply_last_sales,
        [](App& app, const std::string& until, const std::optional<std::string>& token) {
          if (!token) fail("Authentification requise");
          require_any_right(app, *token, {auth::perm::kViewReports}, "Consultation des ventes refusée");
          return reports::last_sales_until(*managed_db(app), until);
        },
        arg::app, arg::Text{"until"}, arg::OptText{"authToken"});
  t.add("sales_of_customer", "sales", Mode::Async, reply_sales,
        [](App& app, db::DbState& db, const std::string& customer_id, std::int64_t limit,
           const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return sales::sales_of_customer_rows(db, customer_id, limit);
        },
        arg::app, arg::db, arg::Text{"customerId"}, arg::I64{"limit"}, arg::OptText{"authToken"});
  t.add("sales_with_product", "sales", Mode::Async, reply_sales,
        [](App& app, db::DbState& db, const std::string& product_id, const std::string& from, const std::string& to,
           const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return sales::sales_with_product_rows(db, product_id, from, to);
        },
        arg::app, arg::db, arg::Text{"productId"}, arg::Text{"from"}, arg::Text{"to"}, arg::OptText{"authToken"});
  t.add("sale_find", "sales", Mode::Async, reply_sale_found,
        [](App& app, db::DbState& db, const std::optional<std::string>& id, const std::optional<std::string>& receipt,
           const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return sales::sale_find_row(db, id, receipt);
        },
        arg::app, arg::db, arg::OptText{"id"}, arg::OptText{"receipt"}, arg::OptText{"authToken"});
  t.add("sales_cursor", "sales", Mode::Async, reply_cursor,
        [](db::DbState& db) { return sales::sales_cursor_read(db); }, arg::db);
  // The journal's follow-up of its list: whole sales, costs and customers
  // included, under the list's own right.
  t.add("sales_changed_since", "sales", Mode::Async, reply_change_set,
        [](App& app, std::int64_t after, const std::string& token) {
          require_any_right(app, token, {auth::perm::kViewSalesHistory}, "Consultation des ventes refusée");
          return sales::changed_sale_ids_since(*managed_db(app), after);
        },
        arg::app, arg::I64{"after"}, arg::Text{"authToken"});
  t.add("reports_sales_figures", "sales", Mode::Async, reply_sales_figures,
        [](App& app, const std::string& from, const std::string& to,
           const std::optional<reports::Aggregation>& aggregation, const std::string& token) {
          require_any_right(app, token, {auth::perm::kViewReports, auth::perm::kViewDashboard},
                            "Consultation des chiffres refusée");
          return sales::sales_figures_rows(*managed_db(app), from, to, aggregation);
        },
        arg::app, arg::Text{"from"}, arg::Text{"to"}, arg::OptRecord{"aggregation", &read_aggregation},
        arg::Text{"authToken"});
  // It takes goods out of stock (or, for a negative quantity, puts a layer
  // back): a stock write, asked of a signed-in caller who may move stock,
  // as an adjustment is.
  t.add("resolve_sale_cost", "sales", Mode::Sync, reply_number,
        [](App& app, const std::string& product_id, double quantity, const std::optional<std::string>& token) {
          if (!token) fail("Authentification requise");
          AuthCall call(app);
          require_stock_right(call, *token, "Ajustement de stock refusé");
          require_id(product_id);
          require_quantity(quantity);
          return sales::resolve_sale_cost_post(call.db(), product_id, quantity);
        },
        arg::app, arg::Text{"productId"}, arg::F64{"quantity"}, arg::OptText{"authToken"});
}

}  // namespace kr::app
