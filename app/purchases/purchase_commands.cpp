/*
 * Posts a supplier invoice for the signed-in user. The single command checks the session and its
 * right, gathers the window's fields into one input, and hands that to purchase_post. Only after
 * the posting has returned are the windows told that stock changed and the two domain events
 * recorded, so a failed posting announces nothing.
 */
#include "app/purchases/purchase_commands.h"

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/purchases/purchase_post.h"

namespace kr::app {
namespace {

// Gives the Reply a plain function whose address it can hold; the layout itself comes from
// write_purchase_result_json.
std::string write_purchase(const purchases::Purchase& p) { return purchases::write_purchase_result_json(p); }
inline constexpr Reply<purchases::Purchase> reply_purchase{"reply_purchase", &write_purchase};

// The purchase screen's right: whoever may see purchases may post one (a
// manager always may).
auth::SessionUser require_purchase_right(AuthCall& call, const std::optional<std::string>& token) {
  // Must precede the dereference on the next line.
  if (!token) fail("Authentification requise");
  auth::SessionUser caller = auth::require_session_user(call.state(), *token);
  if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewPurchases))
    fail("Enregistrement de l'achat refusé");
  // The user is returned because purchase_create needs the id, the name and the permissions again.
  return caller;
}

// Windows re-read stock on their own as well; a lost event is not the
// posting's failure.
void announce_stock_change(App& app) {
  // This runs once the purchase is posted. An exception let through here would report a failed
  // command for a purchase that exists, and the user might post it again.
  try {
    app.events().emit("inventory-update", "null");
  } catch (...) {
  }
}

purchases::Purchase purchase_create(App& app, const std::string& window,
                                    const std::optional<purchases::InvoiceTerms>& terms,
                                    const std::optional<std::string>& supplier_id,
                                    const std::optional<std::string>& supplier_name,
                                    const std::vector<purchases::PurchaseLinePayload>& items, double total,
                                    const std::optional<std::string>& note,
                                    const std::optional<std::string>& document_date,
                                    const std::optional<double>& discount, const std::optional<double>& amount_paid,
                                    const std::optional<std::string>& /*actor_id: the session's user posts*/,
                                    const std::optional<std::string>& /*actor_name*/,
                                    const std::optional<std::string>& token) {
  // The same AuthCall serves the session check, the posting and the events, so it has to live
  // until the end of the function.
  AuthCall call(app);
  const auth::SessionUser caller = require_purchase_right(call, token);
  purchases::PurchasePostInput in;
  // Absent terms become default ones. This has to come before the cash test, which reads the
  // payment method and may overwrite the register.
  in.terms = terms.value_or(purchases::InvoiceTerms{});
  // A cash payment leaves this PC's drawer, whatever register the window sent.
  if (in.terms.payment_method == "cash") in.terms.register_id = tills::require_bound_register(app, window);
  in.supplier_id = supplier_id;
  in.supplier_name = supplier_name;
  in.lines = items;
  in.total = total;
  in.note = note;
  in.document_date = document_date;
  // An absent discount or payment counts as 0: an invoice with a total of 120 and neither field is
  // posted with discount 0 and amount paid 0.
  in.discount = discount.value_or(0);
  in.amount_paid = amount_paid.value_or(0);
  in.actor_id = caller.id;
  in.actor_name = caller.name;
  // Lacking this permission does not refuse the purchase; it only passes false to the posting.
  in.may_set_prices = auth::has_permission(caller.role, caller.permissions, auth::perm::kViewProducts);
  // The input is moved from here on, so the lines below read the posted result instead.
  purchases::PurchasePostResult posted = purchases::purchase_post(call.db(), std::move(in));
  announce_stock_change(app);
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kPurchaseCreated, posted.purchase.id, caller.id});
  db::record_domain_event_after_commit(call.db(), {db::event_kind::kStockChanged, posted.purchase.id, caller.id});
  // A member of a local object is not moved automatically on return, so the explicit move avoids
  // copying the purchase.
  return std::move(posted.purchase);
}

}  // namespace

void add_purchase_commands(CommandTable& t) {
  // The actor fields are still decoded although the handler ignores them; dropping them here alone
  // would shift the token out of its position.
  t.add("purchase_create", "purchases", Mode::Sync, reply_purchase, purchase_create, arg::app, arg::window,
        arg::OptRecord{"terms", &purchases::read_invoice_terms}, arg::OptText{"supplierId"},
        arg::OptText{"supplierName"}, arg::Record{"items", &purchases::read_purchase_lines}, arg::F64{"total"},
        arg::OptText{"note"}, arg::OptText{"documentDate"}, arg::OptF64{"discount"}, arg::OptF64{"amountPaid"},
        arg::OptText{"actorId"}, arg::OptText{"actorName"}, arg::OptText{"authToken"});
}

}  // namespace kr::app
