// Correcting a posted purchase and making a variant from the purchase
// screen. Both act for the signed-in user who may see purchases: the
// version's author, the price journal and the domain events name the
// session's user, whatever actor the payload names.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/auth/auth_context.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "app/purchases/purchase_record_commands.h"
#include "db/auth/permissions.h"
#include "db/catalog/product_record.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/purchases/purchase_correct.h"
#include "db/purchases/purchase_variants.h"

namespace kr::app {
namespace {

// These two functions give the replies below a plain function to point to, one for the corrected
// purchase and one for the new variant.
std::string write_purchase(const purchases::Purchase& p) { return purchases::write_purchase_result_json(p); }
std::string write_product(const db::Product& p) { return db::product_to_json(p); }
inline constexpr Reply<purchases::Purchase> reply_purchase{"reply_purchase", &write_purchase};
inline constexpr Reply<db::Product> reply_product{"respond_product_result", &write_product};

// Used by both commands of this table; the refusal text is the only thing that differs between
// them.
auth::SessionUser require_purchase_writer(App& app, const std::optional<std::string>& token,
                                          std::string_view refusal) {
  // An absent token is refused before it is dereferenced; an empty one goes on to the right check.
  if (!token) fail("Authentification requise");
  return require_any_right(app, *token, {auth::perm::kViewPurchases}, refusal);
}

// Builds one correction input from the window's fields and applies it. Unlike posting, it takes no
// total from the window. An expected version above the signed 64-bit range is capped before the
// cast, so 9223372036854775808 becomes 9223372036854775807 and not a negative number; an absent
// one leaves the field at its default.
purchases::Purchase purchase_update(App& app, db::DbState& db, const std::optional<purchases::InvoiceTerms>& terms,
                                    const std::string& id, const std::optional<std::string>& supplier_id,
                                    const std::optional<std::string>& supplier_name,
                                    const std::vector<purchases::PurchaseLinePayload>& items,
                                    const std::optional<std::string>& note,
                                    const std::optional<std::string>& document_date,
                                    const std::optional<double>& discount, const std::optional<double>& amount_paid,
                                    const std::optional<std::string>& /*actor_id: the session's user corrects*/,
                                    const std::optional<std::string>& /*actor_name*/,
                                    const std::optional<std::string>& token,
                                    const std::optional<std::string>& request_id,
                                    const std::optional<std::uint64_t>& expected_version) {
  const auth::SessionUser caller = require_purchase_writer(app, token, "Correction de l'achat refusée");
  purchases::PurchaseCorrectInput in;
  in.purchase_id = id;
  in.supplier_id = supplier_id;
  in.supplier_name = supplier_name;
  in.lines = items;
  in.note = note;
  in.document_date = document_date;
  // Absent amounts become 0, so leaving out the discount or the payment sends 0 to the correction
  // and does not ask it to keep the earlier figure.
  in.discount = discount.value_or(0);
  in.amount_paid = amount_paid.value_or(0);
  // Taken from the session; the payload's actor fields are unnamed parameters and cannot be used
  // by mistake.
  in.actor_id = caller.id;
  in.actor_name = caller.name;
  in.terms = terms.value_or(purchases::InvoiceTerms{});
  // Passed on so that purchase_correct can tell a repeated request, which it reports through the
  // second value of its result.
  in.request_id = request_id;
  // No purchase holds that many versions: a number past the core's range
  // is as stale as any other it does not hold.
  if (expected_version)
    in.expected_version = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*expected_version, std::numeric_limits<std::int64_t>::max()));
  // A caller without this permission can still correct the purchase, but the correction is told
  // that prices may not be set.
  in.may_set_prices = auth::has_permission(caller.role, caller.permissions, auth::perm::kViewProducts);
  auto [out, again] = purchases::purchase_correct(db, std::move(in));
  // A repeat returns the purchase and stops: the windows are not notified again, and neither event
  // is recorded a second time.
  if (again) return out;
  // Comes after the correction has returned, so windows that react by reading stock do not do so
  // ahead of it.
  inventory_update(app);
  // A correction can concern the purchase and the stock, so it records an event of both kinds.
  // They carry the same purchase id and the caller's id.
  db::record_domain_event_after_commit(db, {db::event_kind::kPurchaseUpdated, out.id, caller.id});
  db::record_domain_event_after_commit(db, {db::event_kind::kStockChanged, out.id, caller.id});
  return out;
}

}  // namespace

void add_purchase_correction_commands(CommandTable& t) {
  // The argument order mirrors purchase_update's parameters: here the terms come before the id.
  // The ignored actor fields keep their places so that the token, request id and version line up.
  t.add("purchase_update", "purchases", Mode::Sync, reply_purchase, purchase_update, arg::app, arg::db,
        arg::OptRecord{"terms", &purchases::read_invoice_terms}, arg::Text{"id"}, arg::OptText{"supplierId"},
        arg::OptText{"supplierName"}, arg::Record{"items", &purchases::read_purchase_lines}, arg::OptText{"note"},
        arg::OptText{"documentDate"}, arg::OptF64{"discount"}, arg::OptF64{"amountPaid"}, arg::OptText{"actorId"},
        arg::OptText{"actorName"}, arg::OptText{"authToken"}, arg::OptText{"requestId"},
        arg::OptU64{"expectedVersion"});
  t.add("purchase_variant_create", "purchases", Mode::Sync, reply_product,
        [](App& app, db::DbState& db, const std::string& parent_id, const std::string& label,
           const std::string& barcode, const std::optional<std::string>& token) {
          // Only the check counts here; the returned user is not used by the insert.
          require_purchase_writer(app, token, "Création de la variante refusée");
          // The parent, label and barcode go on as received. If the insert throws, the stock
          // notice below is not sent.
          db::Product v = purchases::purchase_variant_insert(db, parent_id, label, barcode);
          inventory_update(app);
          return v;
        },
        arg::app, arg::db, arg::Text{"parentId"}, arg::Text{"label"}, arg::Text{"barcode"},
        arg::OptText{"authToken"});
}

}  // namespace kr::app
