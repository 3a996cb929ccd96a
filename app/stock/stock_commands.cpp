/*
 * Registers the stock commands, grouped by subject, and pulls in the stocktake and assembly rows,
 * so one call to add_stock_commands covers them all. A handler checks the caller, calls one stock
 * function on the AuthCall's database and returns its result for a Reply to write as JSON. Changes
 * to quantities and expiry dates also send the inventory update, after the stock function has
 * returned. The right asked for varies: most handlers go through require_stock_right, a stock
 * entry needs two rights, and finding or listing serial-numbered units needs only a valid session.
 */
#include "app/stock/stock_commands.h"

#include "app/auth/auth_context.h"
#include "app/stock/assembly_commands.h"
#include "app/stock/stock_access.h"
#include "app/stock/stocktake_commands.h"
#include "app/command/command_table.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/stock/batch_expiry.h"
#include "db/stock/stock_entry.h"
#include "db/stock/inventory_batch.h"
#include "db/stock/product_units.h"
#include "db/stock/stock_adjust.h"
#include "db/stock/stock_journal.h"

namespace kr::app {
namespace {

// These writers work in two steps: the stock function builds the JSON value and write_json turns
// it into the reply text. They are plain functions so that the Reply constants below can hold
// their addresses.
std::string write_movement(const stock::StockMovement& m) { return write_json(stock::stock_movement_json(m)); }
std::string write_movements(const std::vector<stock::StockMovement>& l) {
  return write_json(stock::stock_movements_json(l));
}
std::string write_batches(const std::vector<stock::InventoryBatch>& l) {
  return write_json(stock::inventory_batches_json(l));
}
std::string write_units(const std::vector<stock::ProductUnit>& l) { return write_json(stock::product_units_json(l)); }

inline constexpr Reply<stock::StockMovement> reply_stock_movement{"reply_stock_movement", &write_movement};
inline constexpr Reply<std::vector<stock::StockMovement>> reply_stock_movements{"reply_stock_movements",
                                                                                  &write_movements};
inline constexpr Reply<std::vector<stock::InventoryBatch>> reply_inventory_batches{"reply_inventory_batches",
                                                                                   &write_batches};
inline constexpr Reply<std::vector<stock::ProductUnit>> reply_product_units{"reply_product_units", &write_units};

void add_adjustment_rows(CommandTable& t) {
  // The args at the end of each row stand in the same order as the handler's parameters. A
  // parameter added, removed or moved needs the same change in the arg list, or values of the same
  // type, such as two texts, would land in each other's place.
  t.add("stock_adjust", "stock", Mode::Sync, reply_stock_movement,
        [](App& app, const std::string& product_id, double delta, const std::string& reason,
           const std::optional<std::string>& note, const std::string& token,
           const std::optional<std::string>& request_id) {
          AuthCall call(app);
          // The caller is kept here because the movement is stored under the session's id and
          // name; no user id is taken from the window.
          auth::SessionUser caller = require_stock_right(call, token, "Ajustement de stock refusé");
          stock::StockMovement m = stock::adjust_stock(call.db(), product_id, delta, reason, note, caller.id,
                                                       caller.name, std::nullopt, request_id);
          // adjust_stock records its own domain event.
          emit_inventory_update(app);
          // The reply is the movement that adjust_stock returned. If that call throws, neither the
          // inventory update nor a reply is produced.
          return m;
        },
        arg::app, arg::Text{"productId"}, arg::F64{"delta"}, arg::Text{"reason"}, arg::OptText{"note"},
        arg::Text{"authToken"}, arg::OptText{"requestId"});
}

// Read-only rows: each checks the right, runs one query and returns its rows, with no inventory
// update. The user returned by the check is dropped, since nothing is recorded under a name.
void add_query_rows(CommandTable& t) {
  t.add("stock_movements_list", "stock", Mode::Async, reply_stock_movements,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          require_stock_right(call, token, "Consultation du stock refusée");
          return stock::stock_journal_all(call.db());
        },
        arg::app, arg::Text{"authToken"});
  // Here the token comes before the product id, unlike in most other rows, and the arg list
  // follows that order.
  t.add("stock_movements_of_product", "stock", Mode::Async, reply_stock_movements,
        [](App& app, const std::string& token, const std::string& product_id) {
          AuthCall call(app);
          require_stock_right(call, token, "Consultation du stock refusée");
          return stock::stock_journal_for_product(call.db(), product_id);
        },
        arg::app, arg::Text{"authToken"}, arg::Text{"productId"});
  // The batches carry their unit costs: for those who may see the articles.
  t.add("list_inventory_batches", "stock", Mode::Async, reply_inventory_batches,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          require_stock_right(call, token, "Consultation du stock refusée");
          return stock::load_inventory_batches(call.db());
        },
        arg::app, arg::Text{"authToken"});
}

void add_batch_rows(CommandTable& t) {
  // A stock entry posts a purchase and a supplier debt: the caller must be
  // signed in and may see both products and purchases.
  t.add("add_inventory_batch", "stock", Mode::Sync, reply_unit,
        [](App& app, const std::string& product_id, double quantity, double unit_cost,
           const std::optional<std::string>& supplier_id, const std::string& buying_mode, double total_cost,
           double amount_paid, const std::optional<std::string>& token, const std::optional<std::string>& request_id) {
          // The token is optional in this row's form, so its absence is handled first: it gets its
          // own text, and the dereference below always has a value.
          if (!token) fail("Authentification requise");
          AuthCall call(app);
          // require_stock_right is not used because it tests one right only. The session is
          // resolved here and both rights are tested against the same user.
          auth::SessionUser caller = auth::require_session_user(call.state(), *token);
          // Either missing right is enough to refuse: a caller who may see products but not
          // purchases is turned away with the same text as one who may see neither.
          if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewProducts) ||
              !auth::has_permission(caller.role, caller.permissions, auth::perm::kViewPurchases))
            fail("Entrée de stock refusée");
          // Quantity, unit cost, total cost and amount paid are passed on as the window sent them;
          // this handler neither compares nor recomputes them. The four are all doubles, so a
          // swapped order would still compile.
          stock::add_stock_entry(call.db(), product_id, quantity, unit_cost, supplier_id, buying_mode, total_cost,
                                 amount_paid, caller.id, caller.name, request_id);
          // The row replies with no data, so this event is what tells the windows, including the
          // one that asked, to read the stock again.
          emit_inventory_update(app);
        },
        arg::app, arg::Text{"productId"}, arg::F64{"quantity"}, arg::F64{"unitCost"}, arg::OptText{"supplierId"},
        arg::Text{"buyingMode"}, arg::F64{"totalCost"}, arg::F64{"amountPaid"}, arg::OptText{"authToken"},
        arg::OptText{"requestId"});
  // expiryDate is optional and goes on as it came, so a missing date reaches batch_expiry_update
  // as an empty optional and not as an empty text.
  t.add("inventory_batch_set_expiry", "stock", Mode::Sync, reply_unit,
        [](App& app, std::int64_t batch_id, const std::optional<std::string>& expiry_date, const std::string& token) {
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, "Correction de lot refusée");
          // The window sends only the batch id. The product id needed by the domain event below
          // comes back from the update, so the update has to run first.
          const std::string product_id = stock::batch_expiry_update(call.db(), batch_id, expiry_date);
          emit_inventory_update(app);
          // The event carries the product and the session's user, not the batch id. It comes after
          // the update, so a correction that throws leaves no event behind.
          db::record_domain_event_after_commit(call.db(),
                                               {db::event_kind::kStockLotExpiryCorrected, product_id, caller.id});
        },
        arg::app, arg::I64{"batchId"}, arg::OptText{"expiryDate"}, arg::Text{"authToken"});
}

void add_unit_rows(CommandTable& t) {
  // The serials arrive as a list and are registered in one call, and the reply is the list of
  // units which that call returns. purchaseId may be missing and is then passed on as an empty
  // optional.
  t.add("product_units_add", "stock", Mode::Sync, reply_product_units,
        [](App& app, const std::string& product_id, const std::vector<std::string>& serials,
           const std::optional<std::string>& purchase_id, const std::string& token) {
          AuthCall call(app);
          require_stock_right(call, token, "Enregistrement des numéros de série refusé");
          return stock::register_product_units(call.db(), product_id, serials, purchase_id);
        },
        arg::app, arg::Text{"productId"}, arg::TextList{"serials"}, arg::OptText{"purchaseId"}, arg::Text{"authToken"});
  t.add("product_units_find", "stock", Mode::Sync, reply_product_units,
        [](App& app, const std::string& query, const std::string& token) {
          AuthCall call(app);
          // A session is enough here: no product right is tested, so a signed-in user without
          // kViewProducts can still look up a serial number.
          auth::require_session_user(call.state(), token);
          return stock::search_product_units(call.db(), query);
        },
        arg::app, arg::Text{"query"}, arg::Text{"authToken"});
  // Without a productId the empty optional goes straight to load_product_units. As for the search,
  // the caller only has to be signed in.
  t.add("product_units_list", "stock", Mode::Async, reply_product_units,
        [](App& app, const std::optional<std::string>& product_id, const std::string& token) {
          AuthCall call(app);
          auth::require_session_user(call.state(), token);
          return stock::load_product_units(call.db(), product_id);
        },
        arg::app, arg::OptText{"productId"}, arg::Text{"authToken"});
  t.add("product_unit_remove", "stock", Mode::Sync, reply_unit,
        [](App& app, const std::string& product_id, const std::string& serial, const std::string& token) {
          AuthCall call(app);
          // Removing a unit asks for the product right again, unlike finding or listing one.
          require_stock_right(call, token, "Retrait du numéro de série refusé");
          // The unit is named by product and serial together, so the window must send both.
          stock::remove_product_unit_row(call.db(), product_id, serial);
        },
        arg::app, arg::Text{"productId"}, arg::Text{"serial"}, arg::Text{"authToken"});
}

}  // namespace

// The last two calls bring in rows defined in other files. A caller of this function must not add
// those two groups itself, as they would then be registered twice.
void add_stock_commands(CommandTable& table) {
  add_adjustment_rows(table);
  add_query_rows(table);
  add_batch_rows(table);
  add_unit_rows(table);
  add_stocktake_commands(table);
  add_assembly_commands(table);
}

}  // namespace kr::app
