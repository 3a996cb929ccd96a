// Brands and aisles: the reads are open, the writes take the catalogue
// writer's session.
#include "app/catalog/catalog_commands.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "db/catalog/catalog_references.h"

namespace kr::app {
namespace {

// The count goes out as bare decimal digits, which is already valid JSON: 12 is written as 12,
// without quotes.
std::string write_count(const std::int64_t& n) { return std::to_string(n); }

inline constexpr Reply<std::int64_t> reply_merged_count{"reply_count", &write_count};
inline constexpr Reply<db::CatalogReference> reply_reference{"reply_catalog_reference",
                                                             &db::catalog_reference_to_json};
inline constexpr Reply<std::vector<db::CatalogReference>> reply_references{"reply_catalog_references",
                                                                           &db::catalog_references_to_json};

}  // namespace

// In each row the argument descriptors stand in the order of the body's parameters, so a parameter
// that is added or moved needs its descriptor at the same position.
void add_catalog_reference_commands(CommandTable& t) {
  t.add("get_catalog_references", "catalogue", Mode::Sync, reply_references,
        [](db::DbState& db, const std::string& kind) { return db::list_catalog_references(db, kind); }, arg::db,
        arg::Text{"kind"});
  // The id is optional: an absent or null id reaches the store as an empty optional, while kind
  // and name must be present as strings.
  t.add("save_catalog_reference", "catalogue", Mode::Sync, reply_reference,
        [](App& app, db::DbState& db, const std::string& kind, const std::optional<std::string>& id,
           const std::string& name, const std::optional<std::string>& token) {
          // Comes before the store is touched, so a refused session throws and leaves the row as
          // it was. The returned actor is not needed here.
          require_catalogue_writer(app, token);
          db::CatalogReference saved = db::rename_catalog_reference(db, kind, id, name);
          inventory_update(app);
          return saved;
        },
        arg::app, arg::db, arg::Text{"kind"}, arg::OptText{"id"}, arg::Text{"name"}, arg::OptText{"authToken"});
  t.add("merge_catalog_references", "catalogue", Mode::Sync, reply_merged_count,
        [](App& app, db::DbState& db, const std::string& kind, const std::string& source_id,
           const std::string& target_id, const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          // Kept in a local so that the notice goes out between the merge and the reply; a merge
          // that throws sends neither.
          const std::int64_t n = db::merge_catalog_refs(db, kind, source_id, target_id);
          inventory_update(app);
          return n;
        },
        arg::app, arg::db, arg::Text{"kind"}, arg::Text{"sourceId"}, arg::Text{"targetId"},
        arg::OptText{"authToken"});
}

}  // namespace kr::app
