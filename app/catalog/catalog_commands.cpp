#include "app/catalog/catalog_commands.h"

#include "app/auth/auth_context.h"
#include "app/auth/signed_in.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/catalog/family_merge.h"
#include "db/catalog/price_journal.h"
#include "db/catalog/product_families.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/product_write.h"
#include "db/error.h"

namespace kr::app {
namespace {

template <class T>
std::string write_record(const T& value) {
  return json::to_json_text(value);
}
std::string write_optional_products(const std::optional<std::vector<db::Product>>& products) {
  return products ? json::to_json_text(*products) : "null";
}

inline constexpr Reply<db::Product> reply_product{"reply_product", &write_record<db::Product>};
std::string write_optional_product(const std::optional<db::Product>& product) {
  return product ? json::to_json_text(*product) : "null";
}
inline constexpr Reply<std::optional<db::Product>> reply_optional_product{"reply_optional_product",
                                                                          &write_optional_product};
inline constexpr Reply<std::optional<std::vector<db::Product>>> reply_optional_products{"reply_optional_products",
                                                                                         &write_optional_products};
inline constexpr Reply<std::vector<db::Product>> reply_products_list{"reply_products_list",
                                                                    &write_record<std::vector<db::Product>>};
inline constexpr Reply<std::vector<db::PriceChange>> reply_price_changes{
    "reply_price_changes", &write_record<std::vector<db::PriceChange>>};
inline constexpr Reply<db::ProductFamily> reply_family{"reply_family", &write_record<db::ProductFamily>};
inline constexpr Reply<std::vector<db::ProductFamily>> reply_families{"reply_families",
                                                                      &write_record<std::vector<db::ProductFamily>>};

std::string write_count(const std::int64_t& n) { return std::to_string(n); }
inline constexpr Reply<std::int64_t> reply_count{"reply_count", &write_count};

db::Product read_product(const nlohmann::json& v) { return db::read_catalog_product_arg(v); }
db::ProductFamily read_family(const nlohmann::json& v) { return json::read_value_as<db::ProductFamily>(v); }

void add_product_rows(CommandTable& t) {
  t.add("upsert_product", "catalogue", Mode::Sync, reply_product,
        [](App& app, db::DbState& db, const db::Product& product, const std::optional<std::string>&,
           const std::optional<std::string>&, const std::optional<std::string>& token,
           const std::optional<double>& listed_price) {
          const db::ProductActor actor = require_catalogue_writer(app, token);
          db::Product saved = db::save_product(db, product, actor, listed_price);
          inventory_update(app);
          return saved;
        },
        arg::app, arg::db, arg::Record{"product", &read_product}, arg::OptText{"actorId"},
        arg::OptText{"actorName"}, arg::OptText{"authToken"}, arg::OptF64{"listedPrice"});
  t.add("price_changes_list", "catalogue", Mode::Async, reply_price_changes,
        [](App& app, db::DbState& db, const std::optional<std::string>& product_id,
           const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return db::load_price_changes(db, product_id);
        },
        arg::app, arg::db, arg::OptText{"productId"}, arg::OptText{"authToken"});
  // The whole catalogue is written as it is read: no list of every product
  // is built first, and the text is handed on without a copy.
  t.add("get_products", "catalogue", Mode::Async, JsonTextReply{"reply_products"},
        [](db::DbState& db) { return JsonText{db::products_with_batch_prices_json(db)}; }, arg::db);
  // A till scanning before its catalogue has arrived asks for the one code.
  t.add("product_by_code", "catalogue", Mode::Async, reply_optional_product,
        [](db::DbState& db, const std::string& code) { return db::product_by_code(db, code); }, arg::db,
        arg::Text{"code"});
  // A sell screen paints its first rows before the whole catalogue arrives.
  t.add("products_first_by_name", "catalogue", Mode::Async, reply_products_list,
        [](db::DbState& db, std::int64_t limit) { return db::first_products_by_name(db, limit); }, arg::db,
        arg::I64{"limit"});
  t.add("products_by_ids", "catalogue", Mode::Async, reply_optional_products,
        [](db::DbState& db, const std::vector<std::string>& ids) { return db::load_products_by_ids(db, ids); },
        arg::db, arg::TextList{"ids"});
}

void add_family_rows(CommandTable& t) {
  t.add("get_product_families", "catalogue", Mode::Sync, reply_families,
        [](db::DbState& db) { return db::load_product_families(db); }, arg::db);
  t.add("upsert_product_family", "catalogue", Mode::Sync, reply_family,
        [](App& app, db::DbState& db, const db::ProductFamily& family, const std::optional<std::string>& token,
           const std::optional<std::string>& request_id) {
          require_catalogue_writer(app, token);
          db::ProductFamily saved = db::save_product_family(db, family, request_id);
          inventory_update(app);
          return saved;
        },
        arg::app, arg::db, arg::Record{"family", &read_family}, arg::OptText{"authToken"},
        arg::OptText{"requestId"});
  t.add("reorder_product_families", "catalogue", Mode::Sync, reply_unit,
        [](App& app, db::DbState& db, const std::vector<std::string>& ids, const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          db::reorder_families(db, ids);
          inventory_update(app);
        },
        arg::app, arg::db, arg::TextList{"orderedIds"}, arg::OptText{"authToken"});
  t.add("set_product_family_parent", "catalogue", Mode::Sync, reply_unit,
        [](App& app, db::DbState& db, const std::string& family_id, const std::optional<std::string>& parent_id,
           const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          db::set_family_parent(db, family_id, parent_id);
          inventory_update(app);
        },
        arg::app, arg::db, arg::Text{"familyId"}, arg::OptText{"parentId"}, arg::OptText{"authToken"});
  t.add("merge_product_families", "catalogue", Mode::Sync, reply_count,
        [](App& app, db::DbState& db, const std::string& source_id, const std::string& target_id,
           const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          const std::int64_t n = db::merge_families(db, source_id, target_id);
          inventory_update(app);
          return n;
        },
        arg::app, arg::db, arg::Text{"sourceId"}, arg::Text{"targetId"}, arg::OptText{"authToken"});
  t.add("move_products_to_family", "catalogue", Mode::Sync, reply_count,
        [](App& app, db::DbState& db, const std::vector<std::string>& product_ids, const std::string& family_id,
           const std::optional<std::string>& token) {
          require_catalogue_writer(app, token);
          const std::int64_t n = db::assign_products_to_family(db, product_ids, family_id);
          inventory_update(app);
          return n;
        },
        arg::app, arg::db, arg::TextList{"productIds"}, arg::Text{"familyId"}, arg::OptText{"authToken"});
}

}  // namespace

db::ProductActor require_catalogue_writer(App& app, const std::optional<std::string>& token) {
  if (!token) fail("Authentification requise");
  AuthCall call(app);
  const auth::SessionUser user = auth::require_session_user(call.state(), *token);
  if (!auth::has_permission(user.role, user.permissions, auth::perm::kViewProducts))
    fail("Modification du catalogue refusée");
  return db::ProductActor{user.id, user.name};
}

void inventory_update(App& app) {
  try {
    app.events().emit("inventory-update", "null");
  } catch (...) {
    // Windows catch up on their next read; a lost notice is not the write's failure.
  }
}

void add_catalog_commands(CommandTable& table) {
  add_product_rows(table);
  add_family_rows(table);
  add_recycle_bin_commands(table);
  add_catalog_reference_commands(table);
  add_catalogue_cursor_commands(table);
  add_price_list_commands(table);
  add_product_import_commands(table);
  add_variant_matrix_commands(table);
}

}  // namespace kr::app
