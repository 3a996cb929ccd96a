// The bulk import runs on the blocking pool; its journal actor is the
// session user, whatever the payload names. A phone stores its copy of the
// shop's catalogue through it, marked `shopCopy`: the PC's rows as the PC
// holds them. Only a phone follows a shop, so a PC refuses the mark.
#include "app/catalog/catalog_commands.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "app/phone/phone_mode.h"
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
           const std::optional<std::string>& request_id, const std::optional<bool>& shop_copy) {
          const db::ProductActor actor = require_catalogue_writer(app, token);
          const bool copy = shop_copy.value_or(false);
          if (copy && !phone::phone_mode_enabled()) fail("phone:unavailable");
          const std::int64_t n = db::import_products(db, rows, actor, request_id,
                                                     copy ? db::ImportSource::ShopCopy : db::ImportSource::User);
          inventory_update(app);
          return n;
        },
        arg::app, arg::db, arg::Record{"products", &read_products}, arg::OptText{"actorId"},
        arg::OptText{"actorName"}, arg::OptText{"authToken"}, arg::OptText{"requestId"},
        arg::OptBool{"shopCopy"});
}

}  // namespace kr::app
