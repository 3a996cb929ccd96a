// The bulk import runs on the blocking pool; its journal actor is the
// session user, whatever the payload names.
#include "app/catalog/catalog_commands.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "db/catalog/product_import.h"

namespace kr::app {
namespace {

std::string write_count(const std::int64_t& n) { return std::to_string(n); }
inline constexpr Reply<std::int64_t> reply_imported{"reply_count", &write_count};

std::vector<db::Product> read_products(const nlohmann::json& v) { return db::read_product_list_arg(v); }

}  // namespace

void add_product_import_commands(CommandTable& t) {
  t.add("bulk_import_products", "catalogue", Mode::Async, reply_imported,
        [](App& app, db::DbState& db, const std::vector<db::Product>& rows, const std::optional<std::string>&,
           const std::optional<std::string>&, const std::optional<std::string>& token,
           const std::optional<std::string>& request_id) {
          const db::ProductActor actor = require_catalogue_writer(app, token);
          const std::int64_t n = db::import_products(db, rows, actor, request_id);
          inventory_update(app);
          return n;
        },
        arg::app, arg::db, arg::Record{"products", &read_products}, arg::OptText{"actorId"},
        arg::OptText{"actorName"}, arg::OptText{"authToken"}, arg::OptText{"requestId"});
}

}  // namespace kr::app
