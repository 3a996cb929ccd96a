// The variant matrix: a catalogue write under the writer's session.
#include "app/catalog/catalog_commands.h"
#include "app/catalog/catalogue_writer.h"
#include "app/command/command_table.h"
#include "db/catalog/variant_matrix.h"

namespace kr::app {
namespace {

std::string write_products(const std::vector<db::Product>& v) { return json::to_json_text(v); }
inline constexpr Reply<std::vector<db::Product>> reply_variants{"reply_products", &write_products};

// Turns the whole `rows` argument into typed rows before the body runs, so a conversion that
// throws stops the call before the session check or any write.
std::vector<db::ProductVariantMatrixRow> read_rows(const nlohmann::json& v) {
  return json::read_value_as<std::vector<db::ProductVariantMatrixRow>>(v);
}

}  // namespace

void add_variant_matrix_commands(CommandTable& t) {
  t.add("product_variant_matrix_create", "catalogue", Mode::Sync, reply_variants,
        [](App& app, db::DbState& db, const std::string& parent_id,
           const std::vector<db::ProductVariantMatrixRow>& rows, const std::optional<std::string>& token) {
          // The actor is passed on to the write, so the products are made in the name of the
          // session user. The notice follows only if the write returns, and the made products are
          // the reply.
          const db::ProductActor actor = require_catalogue_writer(app, token);
          std::vector<db::Product> made = db::product_variant_matrix_post(db, parent_id, rows, actor);
          inventory_update(app);
          return made;
        },
        arg::app, arg::db, arg::Text{"parentId"}, arg::Record{"rows", &read_rows}, arg::OptText{"authToken"});
}

}  // namespace kr::app
