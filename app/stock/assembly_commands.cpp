/*
 * Fills the command table with the assembly rows: recipes, posted documents and their lists. Each
 * handler opens an AuthCall, has require_stock_right turn the token into a session user, and only
 * then calls the stock functions on that call's database. The handlers that write also finish with
 * emit_inventory_update; the two lists only read. Replies leave through write_record, and record
 * arguments come in through the two read functions.
 */
#include "app/stock/assembly_commands.h"

#include "app/command/command_table.h"
#include "app/stock/stock_access.h"
#include "db/error.h"
#include "db/stock/assembly_post.h"
#include "db/stock/assembly_recipes.h"

namespace kr::app {
namespace {

// One writer serves the four replies below: each Reply takes the address of its own instantiation,
// so T must be a type that json::to_json_text can write, a single record or a vector of them.
template <class T>
std::string write_record(const T& value) {
  return json::to_json_text(value);
}
inline constexpr Reply<stock::AssemblyRecipe> reply_recipe{"reply_assembly_recipe",
                                                           &write_record<stock::AssemblyRecipe>};
inline constexpr Reply<std::vector<stock::AssemblyRecipe>> reply_recipes{
    "reply_assembly_recipes", &write_record<std::vector<stock::AssemblyRecipe>>};
inline constexpr Reply<stock::AssemblyDocument> reply_document{"reply_assembly_document",
                                                               &write_record<stock::AssemblyDocument>};
inline constexpr Reply<std::vector<stock::AssemblyDocument>> reply_documents{
    "reply_assembly_documents", &write_record<std::vector<stock::AssemblyDocument>>};

// Plain functions, because arg::Record holds a pointer to the reader that turns the argument's
// JSON into the typed record.
stock::AssemblyRecipe read_recipe(const nlohmann::json& v) { return json::read_value_as<stock::AssemblyRecipe>(v); }
stock::AssemblyPostRequest read_request(const nlohmann::json& v) {
  return json::read_value_as<stock::AssemblyPostRequest>(v);
}

// Shared by save and archive, so a caller without the right reads the same text from both.
constexpr const char* kRecipeRefused = "Modification de la recette refusée";

// The actor is always the session's user: the userId and userName that the
// window sends are read as the call's form requires, then ignored.
void add_recipe_rows(CommandTable& t) {
  t.add("assembly_recipe_save", "stock", Mode::Sync, reply_recipe,
        [](App& app, const stock::AssemblyRecipe& recipe, const std::string&, const std::string&,
           const std::string& token, const std::optional<std::string>& request_id) {
          // The database is reached through this object, so it is made first and lives until the
          // handler returns.
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, kRecipeRefused);
          stock::AssemblyRecipe saved =
              stock::save_assembly_recipe_version(call.db(), recipe, caller.id, caller.name, request_id);
          // Reached only when the save returned; a save that throws announces nothing to the
          // windows.
          emit_inventory_update(app);
          return saved;
        },
        arg::app, arg::Record{"recipe", &read_recipe}, arg::Text{"userId"}, arg::Text{"userName"},
        arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("assembly_recipe_archive", "stock", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string&, const std::string& token) {
          // The unnamed string before the token is the userId that was sent; the id passed to the
          // archive call is the session's.
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, kRecipeRefused);
          stock::archive_assembly_recipe_row(call.db(), id, caller.id);
          emit_inventory_update(app);
        },
        arg::app, arg::Text{"id"}, arg::Text{"userId"}, arg::Text{"authToken"});
}

void add_document_rows(CommandTable& t) {
  t.add("assembly_post", "stock", Mode::Sync, reply_document,
        [](App& app, stock::AssemblyPostRequest request, const std::string& token,
           const std::optional<std::string>& request_id) {
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, "Fabrication refusée");
          // Both fields are overwritten whatever the request carried, so a document cannot be
          // posted in another user's name.
          request.user_id = caller.id;
          request.user_name = caller.name;
          // The separate argument wins over the id inside the request, but only when it is given:
          // a request holding "A" keeps "A" without the argument and becomes "B" when the argument
          // is "B".
          if (request_id) request.request_id = request_id;
          // The request is moved from here and must not be read afterwards, so its fields are set
          // above.
          stock::AssemblyDocument doc = stock::post_assembly_document(call.db(), std::move(request));
          emit_inventory_update(app);
          return doc;
        },
        arg::app, arg::Record{"request", &read_request}, arg::Text{"authToken"}, arg::OptText{"requestId"});
}

// The lists carry unit costs: for those who may see the articles.
void add_list_rows(CommandTable& t) {
  t.add("assembly_recipes_list", "stock", Mode::Async, reply_recipes,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          // The returned user is dropped: reading needs the right but records no actor.
          require_stock_right(call, token, "Consultation du stock refusée");
          return stock::load_assembly_recipes(call.db());
        },
        arg::app, arg::Text{"authToken"});
  t.add("assembly_documents_list", "stock", Mode::Async, reply_documents,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          require_stock_right(call, token, "Consultation du stock refusée");
          return stock::load_assembly_documents(call.db());
        },
        arg::app, arg::Text{"authToken"});
}

}  // namespace

void add_assembly_commands(CommandTable& table) {
  add_recipe_rows(table);
  add_document_rows(table);
  add_list_rows(table);
}

}  // namespace kr::app
