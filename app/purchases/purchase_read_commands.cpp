// The purchase screens' lists, whole and unpaged. The purchases, their
// returns and versions and the supplier payments carry costs: they need the
// purchases right. The variants link articles only and need a sign-in.
#include "app/auth/signed_in.h"
#include "app/command/command_table.h"
#include "app/purchases/purchase_record_commands.h"
#include "db/purchases/purchase_reads.h"
#include "db/purchases/purchase_variants.h"

namespace kr::app {
namespace {

using namespace purchases;

// The constants sit in the unnamed namespace, so their names are private to this file; each pairs
// a vector type with the function that writes it.
inline constexpr Reply<std::vector<Purchase>> reply_purchases{"reply_purchases", &write_purchases};
inline constexpr Reply<std::vector<PurchaseReturn>> reply_purchase_returns{"reply_purchase_returns",
                                                                            &write_purchase_returns};
inline constexpr Reply<std::vector<SupplierPayment>> reply_supplier_payments{"reply_supplier_payments",
                                                                              &write_supplier_payments};
inline constexpr Reply<std::vector<PurchaseVariant>> reply_purchase_variants{"reply_purchase_variants",
                                                                              &write_purchase_variants};
inline constexpr Reply<std::vector<PurchaseVersion>> reply_purchase_versions{"reply_purchase_versions",
                                                                              &write_purchase_versions};

}  // namespace

// In each row the descriptors after the lambda follow its parameters by position: the first feeds
// the first parameter, and so on. A parameter added to a lambda needs its descriptor at the same
// place in the list.
void add_purchase_read_commands(CommandTable& t) {
  t.add("purchases_list", "purchases", Mode::Async, reply_purchases,
        [](App& app, const std::optional<std::string>& token) {
          // The check's result is dropped, so a refusal can leave only as an exception; it has to
          // stand before the load or the costs would be read first.
          require_purchases_reader(app, token);
          // This row takes no arg::db: the database is fetched from the app, and only once the
          // check has passed.
          return load_purchase_receipts(*managed_db(app));
        },
        arg::app, arg::OptText{"authToken"});
  t.add("purchase_returns_list", "purchases", Mode::Async, reply_purchase_returns,
        [](App& app, db::DbState& db, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return purchase_returns_load(db);
        },
        arg::app, arg::db, arg::OptText{"authToken"});
  t.add("supplier_payments_list", "purchases", Mode::Async, reply_supplier_payments,
        [](App& app, const std::optional<std::string>& supplier_id, const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          // An absent supplier id is handed on as absent, not turned into an empty string, so the
          // load can tell "no supplier given" from a supplier whose id is blank.
          return supplier_payments_load(*managed_db(app), supplier_id);
        },
        arg::app, arg::OptText{"supplierId"}, arg::OptText{"authToken"});
  t.add("purchase_variants_list", "purchases", Mode::Async, reply_purchase_variants,
        [](App& app, db::DbState& db, const std::optional<std::string>& token) {
          // Being signed in is enough here because the variants carry no costs. A cost added to
          // PurchaseVariant would reach users without the purchases right unless this check
          // changed too.
          require_signed_in(app, token);
          return purchase_variants_query(db);
        },
        arg::app, arg::db, arg::OptText{"authToken"});
  // The one Sync row of this table. Its purchase id and token have the same type, so swapping
  // their descriptors would still compile and send the token as the purchase id.
  t.add("purchase_versions_list", "purchases", Mode::Sync, reply_purchase_versions,
        [](App& app, db::DbState& db, const std::optional<std::string>& purchase_id,
           const std::optional<std::string>& token) {
          require_purchases_reader(app, token);
          return purchase_versions_read(db, purchase_id);
        },
        arg::app, arg::db, arg::OptText{"purchaseId"}, arg::OptText{"authToken"});
}

}  // namespace kr::app
