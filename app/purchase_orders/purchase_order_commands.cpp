/*
 * Connects the window's purchasing requests to the database layer: purchase orders, drafts, the
 * supplier catalogue and reorder suggestions. A table row decodes the named arguments, calls its
 * handler and passes the result to the row's reply. Handlers check the caller's right before they
 * touch the purchasing data, so a refusal changes nothing there. Handlers that change something
 * then record a domain event for the id they worked on, while the listing handlers return what
 * they loaded and record none. No state is kept here between calls; the App and the database state
 * come in as arguments.
 */
#include "app/purchase_orders/purchase_order_commands.h"

#include "app/auth/auth_context.h"
#include "app/auth/signed_in.h"
#include "app/command/command_table.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/purchase_orders/purchase_drafts.h"
#include "db/purchase_orders/purchase_order_read.h"
#include "db/purchase_orders/purchase_order_save.h"
#include "db/purchase_orders/reorder_suggestions.h"
#include "db/purchase_orders/supplier_catalog.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {
namespace {

using namespace purchase_orders;

// A Reply pairs a name with the function that writes the handler's return type, so its template
// argument has to follow the handler when that type changes.
inline constexpr Reply<PurchaseOrder> reply_purchase_order{"reply_purchase_order", &write_purchase_order};
inline constexpr Reply<std::vector<PurchaseOrder>> reply_purchase_orders{"reply_purchase_orders",
                                                                         &write_purchase_orders};
inline constexpr Reply<SupplierCatalogItem> reply_supplier_catalog_item{"reply_supplier_catalog_item",
                                                                        &write_supplier_catalog_item};
inline constexpr Reply<std::vector<SupplierCatalogItem>> reply_supplier_catalog{"reply_supplier_catalog",
                                                                               &write_supplier_catalog_items};
inline constexpr Reply<std::vector<ReorderSuggestion>> reply_reorder_suggestions{"reply_reorder_suggestions",
                                                                                &write_reorder_suggestions};
inline constexpr Reply<PurchaseDraft> reply_purchase_draft{"reply_purchase_draft", &write_purchase_draft};
inline constexpr Reply<std::vector<PurchaseDraft>> reply_purchase_drafts{"reply_purchase_drafts",
                                                                         &write_purchase_drafts};
inline constexpr Reply<std::vector<ArchivedPurchaseDraft>> reply_archived_purchase_drafts{
    "reply_archived_purchase_drafts", &write_archived_purchase_drafts};

// The purchases screen's right (a manager holds it): saving orders and
// keeping drafts are purchase work, whoever the window says is at it.
auth::SessionUser require_purchases_right(const App& app, const std::optional<std::string>& token,
                                          std::string_view refusal) {
  // The test must come before the dereference below. Only an absent token stops here; an empty
  // string counts as present and goes on to the right check.
  if (!token) fail("Authentification requise");
  return require_any_right(app, *token, {auth::perm::kViewPurchases}, refusal);
}

// Orders' status and the catalogue are the manager's: the role decides, not
// a permission a cashier may have been given.
auth::SessionUser require_manager(const App& app, const std::string& token, std::string_view refusal) {
  // The user comes from the token's session and the role test reads that user, so nothing else in
  // the request can influence who counts as a manager.
  AuthCall call(app);
  auth::SessionUser caller = auth::require_session_user(call.state(), token);
  if (!auth::is_manager(caller)) fail(std::string(refusal));
  return caller;
}

// Handlers call this after the database function has returned, so a change that throws leaves no
// event behind. The third field, where purchase posting puts the caller's id, stays empty: these
// events tell what changed but not who did it.
void note(db::DbState& db, const db::DomainEventKind& kind, const std::string& id) {
  db::record_domain_event_after_commit(db, {kind, id, std::nullopt});
}

constexpr std::string_view kOnlyManagerOrders = "Seul un responsable peut approuver, envoyer ou annuler une commande";
constexpr std::string_view kOnlyManagerCatalog = "Seul un responsable peut modifier le catalogue fournisseur";

// Saves the order under the session user's id and name. The event takes its id from the order the
// upsert returned, not from the input, so the event and the reply name the same order.
PurchaseOrder purchase_order_save(App& app, db::DbState& db, const PurchaseOrderInput& input,
                                  const std::string& token) {
  // The plain string converts to an optional that holds a value, so the missing-token branch of
  // the check cannot be reached from here.
  const auth::SessionUser caller = require_purchases_right(app, token, "Enregistrement de la commande refusé");
  PurchaseOrder order = purchase_order_upsert(db, input, caller.id, caller.name);
  note(db, db::event_kind::kPurchaseOrderSaved, order.id);
  return order;
}

// Moves an order to another status for a manager. The id, action and reason go on as received;
// this layer holds no list of valid actions.
PurchaseOrder purchase_order_transition(App& app, db::DbState& db, const std::string& id, const std::string& action,
                                        const std::optional<std::string>& reason, const std::string& token) {
  const auth::SessionUser caller = require_manager(app, token, kOnlyManagerOrders);
  PurchaseOrder order = purchase_order_transition_apply(db, id, action, caller.id, reason);
  // One event kind covers the different actions, so a listener has to read the order again to
  // learn its new status.
  note(db, db::event_kind::kPurchaseOrderTransition, order.id);
  return order;
}

SupplierCatalogItem supplier_catalog_save(App& app, db::DbState& db, const SupplierCatalogInput& input,
                                          const std::string& token) {
  // Only the check matters here: the returned user is dropped, and the upsert is given no author.
  require_manager(app, token, kOnlyManagerCatalog);
  SupplierCatalogItem item = supplier_catalog_upsert(db, input);
  note(db, db::event_kind::kSupplierCatalogSaved, item.id);
  return item;
}

// Deactivates the item instead of calling a delete. No record comes back, so the event carries the
// id from the request.
void supplier_catalog_archive(App& app, db::DbState& db, const std::string& id, const std::string& token) {
  require_manager(app, token, kOnlyManagerCatalog);
  supplier_catalog_deactivate(db, id);
  note(db, db::event_kind::kSupplierCatalogArchived, id);
}

// Takes the draft by value because its id, author and time are filled in here before it is stored.
PurchaseDraft purchase_draft_save(App& app, db::DbState& db, PurchaseDraft draft,
                                  const std::optional<std::string>& token) {
  const auth::SessionUser caller = require_purchases_right(app, token, "Enregistrement du brouillon refusé");
  // An id made only of white space, Unicode spaces included, counts as missing: two spaces are
  // replaced by a new id. The trimmed text serves the test alone, so " d7 " is kept with its
  // spaces.
  if (trim_unicode_white_space(draft.id).empty()) draft.id = new_id("bc");
  // Whoever keeps the draft is the signed-in user; the stored row of an
  // existing draft keeps its first author.
  draft.user_id = caller.id;
  // Replaces whatever time the window sent, so the draft's update time comes from this process.
  draft.updated_at = now_timestamp_text();
  purchase_draft_upsert(db, draft);
  note(db, db::event_kind::kDraftSaved, draft.id);
  // The reply is the draft as built here, not a row read back after the upsert.
  return draft;
}

// Deleting archives the draft, which purchase_draft_restore can undo. The two need different
// rights, so a user who may delete a draft may still be refused when restoring it.
void purchase_draft_delete(App& app, db::DbState& db, const std::string& id, const std::optional<std::string>& token) {
  require_purchases_right(app, token, "Suppression du brouillon refusée");
  purchase_draft_archive(db, id);
  note(db, db::event_kind::kDraftDeleted, id);
}

void purchase_draft_restore(App& app, db::DbState& db, const std::string& id, const std::string& token) {
  require_any_right(app, token, {auth::perm::kRestoreArchives}, "La restauration n'est pas autorisée");
  purchase_draft_unarchive(db, id);
  note(db, db::event_kind::kDraftRestored, id);
}

// Guarded by the same right as restoring, so whoever can list a store's archived drafts can also
// bring them back.
std::vector<ArchivedPurchaseDraft> purchase_drafts_archived_list(App& app, db::DbState& db,
                                                                 const std::string& store_id,
                                                                 const std::string& token) {
  require_any_right(app, token, {auth::perm::kRestoreArchives}, "La consultation de la corbeille n'est pas autorisée");
  return load_archived_purchase_drafts(db, store_id);
}

}  // namespace

// Arguments after the handler match its parameters by position, so reordering one side means
// reordering the other. The quoted names are the keys the request uses. In this table the changes
// run as Sync and the lists as Async.
void add_purchase_order_commands(CommandTable& t) {
  t.add("purchase_order_save", "purchase-orders", Mode::Sync, reply_purchase_order, purchase_order_save, arg::app,
        arg::db, arg::Record{"input", &read_purchase_order_input}, arg::Text{"authToken"});
  t.add("purchase_order_transition", "purchase-orders", Mode::Sync, reply_purchase_order, purchase_order_transition,
        arg::app, arg::db, arg::Text{"id"}, arg::Text{"action"}, arg::OptText{"reason"}, arg::Text{"authToken"});
  // The optional token goes to require_purchases_reader whole, so the case of an absent token is
  // decided there and not by require_purchases_right.
  t.add("purchase_orders_list", "purchase-orders", Mode::Async, reply_purchase_orders,
        [](App& app, db::DbState& db, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return purchase_orders_load(db);
        },
        arg::app, arg::db, arg::OptText{"authToken"});
  t.add("supplier_catalog_save", "purchase-orders", Mode::Sync, reply_supplier_catalog_item, supplier_catalog_save,
        arg::app, arg::db, arg::Record{"input", &read_supplier_catalog_input}, arg::Text{"authToken"});
  // The handler returns void, hence reply_unit.
  t.add("supplier_catalog_archive", "purchase-orders", Mode::Sync, reply_unit, supplier_catalog_archive, arg::app,
        arg::db, arg::Text{"id"}, arg::Text{"authToken"});
  t.add("supplier_catalog_list", "purchase-orders", Mode::Async, reply_supplier_catalog,
        [](App& app, db::DbState& db, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return supplier_catalog_load(db);
        },
        arg::app, arg::db, arg::OptText{"authToken"});
  t.add("reorder_suggestions_list", "purchase-orders", Mode::Async, reply_reorder_suggestions,
        [](App& app, db::DbState& db, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return reorder_suggestions_compute(db);
        },
        arg::app, arg::db, arg::OptText{"authToken"});
  // OptText lets a request without a token reach the handler, which answers with its own
  // authentication message.
  t.add("purchase_draft_save", "purchase-orders", Mode::Sync, reply_purchase_draft, purchase_draft_save, arg::app,
        arg::db, arg::Record{"draft", &read_purchase_draft}, arg::OptText{"authToken"});
  t.add("purchase_draft_delete", "purchase-orders", Mode::Sync, reply_unit, purchase_draft_delete, arg::app, arg::db,
        arg::Text{"id"}, arg::OptText{"authToken"});
  t.add("purchase_draft_restore", "purchase-orders", Mode::Sync, reply_unit, purchase_draft_restore, arg::app,
        arg::db, arg::Text{"id"}, arg::Text{"authToken"});
  // Unlike the order and catalogue lists, drafts are read for one store, so storeId is a required
  // argument.
  t.add("purchase_drafts_list", "purchase-orders", Mode::Async, reply_purchase_drafts,
        [](App& app, db::DbState& db, const std::string& store_id, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return purchase_drafts_read(db, store_id);
        },
        arg::app, arg::db, arg::Text{"storeId"}, arg::OptText{"authToken"});
  t.add("purchase_drafts_archived_list", "purchase-orders", Mode::Async, reply_archived_purchase_drafts,
        purchase_drafts_archived_list, arg::app, arg::db, arg::Text{"storeId"}, arg::Text{"authToken"});
}

}  // namespace kr::app
