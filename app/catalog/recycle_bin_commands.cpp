// The recycle bin's commands. The writes take the session of the product
// write; the bin row's "archived by" is the session user's name.
#include "app/catalog/catalog_commands.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "db/catalog/recycle_bin.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"

namespace kr::app {
namespace {

std::string write_count(const std::int64_t& n) { return std::to_string(n); }
std::string write_product(const db::Product& p) { return db::product_to_json(p); }

inline constexpr Reply<std::int64_t> reply_count{"reply_count", &write_count};
inline constexpr Reply<db::Product> reply_restored_product{"respond_product_result", &write_product};
inline constexpr Reply<std::vector<db::ArchivedProduct>> reply_archived_products{"reply_archived_products",
                                                                                  &db::archived_products_to_json};

}  // namespace

void add_recycle_bin_commands(CommandTable& t) {
  // The payload's actorName is still read, so a value that is not a string fails the call, but the
  // body leaves it unnamed and unused: the name comes from the session.
  t.add("delete_product", "catalogue", Mode::Sync, reply_unit,
        [](App& app, db::DbState& db, const std::string& id, const std::optional<std::string>&,
           const std::optional<std::string>& token) {
          const db::ProductActor actor = require_catalogue_writer(app, token);
          // Uses the actor returned by the check above, which is why that check has to come first.
          db::delete_product_to_bin(db, id, actor.name);
          inventory_update(app);
        },
        arg::app, arg::db, arg::Text{"id"}, arg::OptText{"actorName"}, arg::OptText{"authToken"});
  // The ids are read in full before the body runs, so one element that is not a string refuses the
  // whole call and no product is deleted.
  t.add("bulk_delete_products", "catalogue", Mode::Sync, reply_count,
        [](App& app, db::DbState& db, const std::vector<std::string>& ids, const std::optional<std::string>&,
           const std::optional<std::string>& token) {
          const db::ProductActor actor = require_catalogue_writer(app, token);
          // The count is taken from the store's own result, not from the size of `ids`, so the
          // reply is whatever the store reports.
          const std::int64_t n = db::bulk_delete_products_to_bin(db, ids, actor.name);
          inventory_update(app);
          return n;
        },
        arg::app, arg::db, arg::TextList{"ids"}, arg::OptText{"actorName"}, arg::OptText{"authToken"});
  t.add("archived_products_list", "catalogue", Mode::Async, reply_archived_products,
        [](db::DbState& db) { return db::list_archived_products(db); }, arg::db);
  // Order matters here: session check, restore, event, notice, reply. A restore that throws skips
  // everything after it, so no event or notice speaks of a product that did not come back.
  t.add("archived_product_restore", "catalogue", Mode::Sync, reply_restored_product,
        [](App& app, db::DbState& db, const std::string& id, const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          db::Product p = db::restore_archived_product(db, id);
          // Recorded only once the restore has returned. The event carries the id from the
          // payload.
          db::record_domain_event_after_commit(db, {db::event_kind::kProductRestored, id, std::nullopt});
          inventory_update(app);
          return p;
        },
        arg::app, arg::db, arg::Text{"id"}, arg::OptText{"authToken"});
  t.add("archived_product_purge", "catalogue", Mode::Sync, reply_unit,
        [](App& app, db::DbState& db, const std::string& id, const std::optional<std::string>& token) {
          // Guards the purge with the same session check as the delete; the actor is dropped
          // because the purge takes only the id.
          require_catalogue_writer(app, token);
          db::purge_archived_product(db, id);
        },
        arg::app, arg::db, arg::Text{"id"}, arg::OptText{"authToken"});
}

}  // namespace kr::app
