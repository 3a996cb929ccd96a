// Returns to suppliers, supplier payments and supplier credit. The writers
// act for the signed-in user who may see purchases, whatever user the
// payload names; cash goes through this PC's bound register, whatever
// register the window sent. The credit figure is a plain read.
#include "app/auth/signed_in.h"
#include "app/purchases/supplier_account_commands.h"

#include "app/auth/auth_context.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/cash/business_day.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/json/write.h"
#include "db/purchases/purchase_returns.h"
#include "db/purchases/supplier_payments.h"

namespace kr::app {
namespace {

using purchases::InvoiceTerms;
using purchases::PurchaseLinePayload;

// Gives the writer the shape its Reply takes, one value by const reference and a string back.
std::string write_return(const purchases::PurchaseReturn& r) { return purchases::write_purchase_return_json(r); }
std::string write_payment(const purchases::SupplierPaymentResult& r) {
  return purchases::write_supplier_payment_json(r);
}
// A bare number is the whole reply, with no record around it. It is taken by reference, like the
// records above, to fit the Reply's writer pointer.
std::string write_credit(const double& v) {
  std::string out;
  json::write_number(out, v);
  return out;
}
inline constexpr Reply<purchases::PurchaseReturn> reply_purchase_return{"reply_purchase_return", &write_return};
inline constexpr Reply<purchases::SupplierPaymentResult> reply_supplier_payment{"reply_supplier_payment",
                                                                                &write_payment};
inline constexpr Reply<double> ipc_reply_number{"ipc_reply_number", &write_credit};

// The gate of the four writing commands. It returns the session's user so that a writer can record
// that account in place of the one in the payload; the refusal text is the caller's, so each
// command words its own.
auth::SessionUser require_supplier_writer(App& app, const std::optional<std::string>& token,
                                          std::string_view refusal) {
  // Must come before the next line, which dereferences the token. Only an absent token stops here:
  // an empty string counts as present and goes on to the rights check.
  if (!token) fail("Authentification requise");
  return require_any_right(app, *token, {auth::perm::kViewPurchases}, refusal);
}

// Checks the caller, builds one PurchaseReturnInput from the payload, posts it, then announces the
// stock change. The two actor parameters are unnamed, so the body cannot use them by mistake; they
// stay in the signature because the row still reads them from the window.
purchases::PurchaseReturn purchase_return_create(
    App& app, const std::string& window, db::DbState& db, const std::optional<InvoiceTerms>& terms,
    const std::optional<double>& refund_amount, const std::optional<std::string>& supplier_id,
    const std::optional<std::string>& supplier_name, const std::vector<PurchaseLinePayload>& items,
    const std::optional<std::string>& note, const std::optional<std::string>& document_date,
    const std::optional<std::string>& source_purchase_id,
    const std::optional<std::string>& /*actor_id: the session's user returns*/,
    const std::optional<std::string>& /*actor_name*/, const std::optional<std::string>& token,
    const std::optional<std::string>& request_id) {
  // Runs before the register and the day are looked up, so a caller without the right learns
  // nothing of either.
  const auth::SessionUser caller = require_supplier_writer(app, token, "Retour fournisseur refusé");
  purchases::PurchaseReturnInput in;
  // With no terms sent, the defaults of InvoiceTerms apply, and the cash test below reads the
  // payment method from those defaults.
  in.terms = terms.value_or(InvoiceTerms{});
  // Cash refunded enters this PC's drawer, even a refund of 0 asks for it.
  if (in.terms.payment_method == "cash") {
    // Overwrites the register sent in the terms. For a method other than cash this block is
    // skipped and the terms go on as they came.
    in.terms.register_id = tills::require_bound_register(app, window);
    // Sent without its day (the return screen sends none), the refund goes
    // into the register's open one: with no day it was always refused.
    if (in.terms.business_date.empty()) {
      // Needs the register set just above, since the day is looked up by its id. A day that was
      // sent is kept: only an empty one is filled.
      in.terms.business_date = cash::register_day(db, in.terms.register_id);
      // Tells the post that the day was filled in here and not chosen by the window.
      in.day_from_register = true;
    }
  }
  // From here on an absent refund and a refund of 0 are the same to the post.
  in.refund_amount = refund_amount.value_or(0);
  in.supplier_id = supplier_id;
  in.supplier_name = supplier_name;
  in.lines = items;
  in.note = note;
  in.document_date = document_date;
  in.source_purchase_id = source_purchase_id;
  in.actor_id = caller.id;
  in.actor_name = caller.name;
  in.request_id = request_id;
  // The input is moved into the post and must not be read afterwards; what follows uses only the
  // result and the caller.
  auto [out, again] = purchases::purchase_return_post(db, std::move(in));
  // A return the post reports as already made is answered as it stands, with no second inventory
  // signal and no second pair of events.
  if (again) return out;
  inventory_update(app);
  db::record_domain_event_after_commit(db, {db::event_kind::kPurchaseReturned, out.id, caller.id});
  // The stock event carries the return's id, as the one above does, not the id of an article.
  db::record_domain_event_after_commit(db, {db::event_kind::kStockChanged, out.id, caller.id});
  return out;
}

// Same pattern as the return, but money only: no inventory signal and no event follows the post.
// The user and register parameters are unnamed because the session and the window's binding supply
// them.
purchases::SupplierPaymentResult supplier_payment_create(
    App& app, const std::string& window, db::DbState& db, const std::optional<std::string>& purchase_id,
    const std::string& supplier_id, double amount, const std::string& method, const std::optional<std::string>& note,
    const std::string& /*user_id: the session's user pays*/, const std::string& /*user_name*/,
    const std::optional<std::string>& /*register_id: this PC's register*/,
    const std::optional<std::string>& business_date, const std::optional<std::string>& token,
    const std::optional<std::string>& request_id) {
  const auth::SessionUser caller = require_supplier_writer(app, token, "Règlement fournisseur refusé");
  purchases::SupplierPaymentInput in;
  // Only cash needs a bound register. For example, method "cash" from an unbound window is refused
  // here, while any other text leaves register_id at its default and goes on.
  if (method == "cash") in.register_id = tills::require_bound_register(app, window);
  in.purchase_id = purchase_id;
  in.supplier_id = supplier_id;
  in.amount = amount;
  in.method = method;
  in.note = note.value_or("");
  in.user_id = caller.id;
  in.user_name = caller.name;
  // An absent day goes on as an empty string. Unlike the cash return, no register day is looked up
  // here.
  in.business_date = business_date.value_or("");
  in.request_id = request_id;
  return purchases::supplier_payment_post(db, in);
}

void supplier_payment_allocate(App& app, db::DbState& db, const std::string& payment_id,
                               const std::string& purchase_id, double amount,
                               const std::optional<std::string>& token, const std::optional<std::string>& request_id) {
  // The user returned is dropped: the allocation post takes no user, so the call serves only to
  // refuse.
  require_supplier_writer(app, token, "Règlement fournisseur refusé");
  purchases::supplier_payment_allocate_post(db, payment_id, purchase_id, amount, request_id);
}

void supplier_credit_apply(App& app, db::DbState& db, const std::string& supplier_id, const std::string& purchase_id,
                           double amount, const std::string& /*user_id: the session's user applies*/,
                           const std::optional<std::string>& token, const std::optional<std::string>& request_id) {
  const auth::SessionUser caller = require_supplier_writer(app, token, "Affectation du crédit fournisseur refusée");
  // The user recorded is the session's, passed by id alone; the userId the window sent is unnamed
  // above and never reaches the post.
  purchases::supplier_credit_apply_post(db, supplier_id, purchase_id, amount, caller.id, request_id);
}

}  // namespace

void add_supplier_account_commands(CommandTable& t) {
  // Descriptors match purchase_return_create by position, so "actorId" and "actorName" must keep
  // their places though the handler ignores them: without them the token would land in an actor's
  // slot. Several neighbours are all optional texts, and the compiler would not notice two of them
  // swapped.
  t.add("purchase_return_create", "purchases", Mode::Sync, reply_purchase_return, purchase_return_create, arg::app,
        arg::window, arg::db, arg::OptRecord{"terms", &purchases::read_invoice_terms}, arg::OptF64{"refundAmount"},
        arg::OptText{"supplierId"}, arg::OptText{"supplierName"},
        arg::Record{"items", &purchases::read_purchase_lines}, arg::OptText{"note"}, arg::OptText{"documentDate"},
        arg::OptText{"sourcePurchaseId"}, arg::OptText{"actorId"}, arg::OptText{"actorName"},
        arg::OptText{"authToken"}, arg::OptText{"requestId"});
  // The ids and names the handler ignores are still read here. "userId" and "userName" are plain
  // Text, matching its plain string parameters, while "registerId" is optional on both sides.
  t.add("supplier_payment_create", "purchases", Mode::Sync, reply_supplier_payment, supplier_payment_create, arg::app,
        arg::window, arg::db, arg::OptText{"purchaseId"}, arg::Text{"supplierId"}, arg::F64{"amount"},
        arg::Text{"method"}, arg::OptText{"note"}, arg::Text{"userId"}, arg::Text{"userName"},
        arg::OptText{"registerId"}, arg::OptText{"businessDate"}, arg::OptText{"authToken"},
        arg::OptText{"requestId"});
  // The handler returns nothing, hence the unit reply; the window learns of a failure only through
  // a refusal.
  t.add("supplier_payment_allocate", "purchases", Mode::Sync, reply_unit, supplier_payment_allocate, arg::app,
        arg::db, arg::Text{"paymentId"}, arg::Text{"purchaseId"}, arg::F64{"amount"}, arg::OptText{"authToken"},
        arg::OptText{"requestId"});
  // The one read of this table, so it asks for the reader's check and not the writers' gate.
  t.add("supplier_credit_available", "purchases", Mode::Sync, ipc_reply_number,
        [](App& app, db::DbState& db, const std::string& supplier_id, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return purchases::supplier_credit_get(db, supplier_id);
        },
        arg::app, arg::db, arg::Text{"supplierId"}, arg::OptText{"authToken"});
  t.add("supplier_credit_apply", "purchases", Mode::Sync, reply_unit, supplier_credit_apply, arg::app, arg::db,
        arg::Text{"supplierId"}, arg::Text{"purchaseId"}, arg::F64{"amount"}, arg::Text{"userId"},
        arg::OptText{"authToken"}, arg::OptText{"requestId"});
}

}  // namespace kr::app
