// Stocktakes and assembly for other tills signed in as users: open, follow,
// submit, post and cancel a count; read and keep recipes; post builds and
// breaks. Each route calls one operation of the stock core.
#include <optional>
#include <string>
#include <vector>

#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_steps.h"
#include "db/auth/permissions.h"
#include "db/stock/assembly_post.h"
#include "db/stock/assembly_recipes.h"
#include "db/stock/stocktake.h"
#include "db/stock/stocktake_post.h"

namespace kr::app::server {

// Body of POST /stocktakes. Its JSON keys are camelCase, unlike those of the stock routes:
// scopeKind fills scope_kind.
struct RestCreateStocktakePayload {
  std::string name;
  std::string scope_kind;
  std::optional<std::string> scope_id;
  bool blind_count = true;  // a count is blind unless the client says otherwise
  std::vector<std::string> product_ids;  // the chosen articles, for the scope "products"
};

// One counted line. The stocktake and the product come from the path, so the body holds only the
// result of the count.
struct RestCountStocktakeLinePayload {
  double counted_quantity = 0;
  std::optional<std::string> variance_reason;
  std::optional<std::string> note;
};

template <>
const RecordSpec<RestCreateStocktakePayload>& record_spec<RestCreateStocktakePayload>() {
  using R = RestCreateStocktakePayload;
  // Only name and scopeKind are declared without a default. With the others left out, the count is
  // blind, has no scope id and an empty product list.
  static const RecordSpec<R> spec{"RestCreateStocktakePayload",
                                  {field("name", &R::name), field("scopeKind", &R::scope_kind),
                                   field_or_default("scopeId", &R::scope_id),
                                   field_or_default("blindCount", &R::blind_count),
                                   field_or_default("productIds", &R::product_ids)}};
  return spec;
}

template <>
const RecordSpec<RestCountStocktakeLinePayload>& record_spec<RestCountStocktakeLinePayload>() {
  using R = RestCountStocktakeLinePayload;
  // The keys here are what clients send; renaming a C++ member leaves them unchanged, renaming a
  // string breaks the clients.
  static const RecordSpec<R> spec{"RestCountStocktakeLinePayload",
                                  {field("countedQuantity", &R::counted_quantity),
                                   field_or_default("varianceReason", &R::variance_reason),
                                   field_or_default("note", &R::note)}};
  return spec;
}

namespace {

// Returns a reference into the request, valid as long as the request is. The name must occur in
// the route's pattern, since at() throws for an unknown key; unlike path_i64, the text is passed
// on unparsed.
const std::string& param(const LanRequest& req, const char* name) { return req.params.at(name); }

// Turns whatever the core returns, a single record or a list, into the JSON reply, so that
// handlers need no writer of their own.
template <class T>
LanResponse record_reply(const T& value) {
  return json_reply(json::to_json_text(value));
}

// ---- Stocktakes -------------------------------------------------------------------

LanResponse stocktakes(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewProducts);
  return record_reply(answering(500, [&] { return stock::load_stocktakes(*lan_db(state)); }));
}

// Opens a count in the name of the signed-in caller; the body has no field for the actor.
LanResponse stocktake_create(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<RestCreateStocktakePayload>(req);
  const AuthContext& who = require_flag(req, auth::perm::kViewProducts);
  // Reading the database handle inside the lambda puts a failure to get it under the same status
  // as the core's refusals.
  return record_reply(answering(400, [&] {
    return stock::open_stocktake(*lan_db(state), body.name, body.scope_kind, body.scope_id, body.blind_count,
                                 who.user_id, who.user_name, body.product_ids);
  }));
}

LanResponse stocktake_get(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewProducts);
  // The core's refusal is answered with 404 here, not 400: the id in the path is all that the
  // caller supplied.
  return record_reply(answering(404, [&] { return stock::load_stocktake(*lan_db(state), param(req, "id")); }));
}

// Records one line. PUT /stocktakes/7/lines/42 with a countedQuantity of 3.5 passes "7", "42" and
// 3.5 to the core, with no variance reason and no note.
LanResponse stocktake_count(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<RestCountStocktakeLinePayload>(req);
  const AuthContext& who = require_flag(req, auth::perm::kViewProducts);
  return record_reply(answering(400, [&] {
    return stock::count_stocktake_line(*lan_db(state), param(req, "id"), param(req, "product_id"),
                                       body.counted_quantity, body.variance_reason, body.note, who.user_id,
                                       who.user_name);
  }));
}

// Submitting needs the same flag as counting, while posting and cancelling need a manager. Stock
// is not announced here, as it is after a post.
LanResponse stocktake_submit(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = require_flag(req, auth::perm::kViewProducts);
  return record_reply(answering(400, [&] {
    return stock::submit_stocktake_counts(*lan_db(state), param(req, "id"), who.user_id, who.user_name);
  }));
}

LanResponse stocktake_post(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = require_manager(req);
  // The result is held instead of being returned at once, so that the announcement comes after the
  // post succeeded; a refused post leaves this function first and announces nothing.
  auto detail = answering(400, [&] {
    return stock::post_stocktake_counts(*lan_db(state), param(req, "id"), who.user_id, who.user_name);
  });
  announce_stock_change(state);
  return record_reply(detail);
}

// Takes no body: the path names the count and the identity names who cancels it.
LanResponse stocktake_cancel(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = require_manager(req);
  return record_reply(answering(400, [&] {
    return stock::cancel_stocktake_session(*lan_db(state), param(req, "id"), who.user_id, who.user_name);
  }));
}

// ---- Assembly ---------------------------------------------------------------------

// The recipes carry their components' costs and the documents what each
// build cost: for those who may see the stock's costs, as at the window.
LanResponse recipes(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewProducts);
  return record_reply(answering(500, [&] { return stock::load_assembly_recipes(*lan_db(state)); }));
}

// Saves a recipe under the manager's identity. Both reads of the body come before the manager
// check, so a bad body is refused ahead of a missing right.
LanResponse recipe_save(const LanServerState& state, LanRequest& req) {
  auto recipe = read_core_body<stock::AssemblyRecipe>(req);
  // The request id is read from the body separately and passed to the core beside the recipe, not
  // as part of it.
  const auto request_id = read_body_request_id(req);
  const AuthContext& who = require_manager(req);
  return record_reply(answering(400, [&] {
    // The recipe is moved into the core, so it must not be used after this call.
    return stock::save_assembly_recipe_version(*lan_db(state), std::move(recipe), who.user_id, who.user_name,
                                               request_id);
  }));
}

LanResponse recipe_archive(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = require_manager(req);
  answering(400, [&] { stock::archive_assembly_recipe_row(*lan_db(state), param(req, "id"), who.user_id); });
  // Nothing is left to show after archiving, so success has no body; clients must not try to parse
  // JSON here.
  return empty_reply(204);
}

LanResponse documents(const LanServerState& state, LanRequest& req) {
  require_flag(req, auth::perm::kViewProducts);
  return record_reply(answering(500, [&] { return stock::load_assembly_documents(*lan_db(state)); }));
}

LanResponse document_post(const LanServerState& state, LanRequest& req) {
  // Not const, because the actor is overwritten below and the whole request is then moved into the
  // core.
  auto request = read_core_body<stock::AssemblyPostRequest>(req);
  const AuthContext& who = require_manager(req);
  // The document names the signed-in manager, whoever the body names.
  request.user_id = who.user_id;
  // Id and name are replaced together, so that the document cannot pair one person's id with
  // another's name.
  request.user_name = who.user_name;
  return record_reply(answering(400, [&] { return stock::post_assembly_document(*lan_db(state), std::move(request)); }));
}

}  // namespace

// The names in braces must match those the handlers pass to param: a renamed {product_id} would
// make stocktake_count throw on its lookup. Posting a count is a separate path from submitting it,
// so the two steps keep their different rights.
void register_stocktake_assembly_routes(Router& r) {
  r.get("/stocktakes", Group::Protected, stocktakes);
  r.post("/stocktakes", Group::Protected, stocktake_create);
  r.get("/stocktakes/{id}", Group::Protected, stocktake_get);
  r.put("/stocktakes/{id}/lines/{product_id}", Group::Protected, stocktake_count);
  r.post("/stocktakes/{id}/submit", Group::Protected, stocktake_submit);
  r.post("/stocktakes/{id}/post", Group::Protected, stocktake_post);
  r.post("/stocktakes/{id}/cancel", Group::Protected, stocktake_cancel);
  r.get("/assemblies/recipes", Group::Protected, recipes);
  r.post("/assemblies/recipes", Group::Protected, recipe_save);
  r.del("/assemblies/recipes/{id}", Group::Protected, recipe_archive);
  r.get("/assemblies/documents", Group::Protected, documents);
  r.post("/assemblies/documents", Group::Protected, document_post);
}

}  // namespace kr::app::server
