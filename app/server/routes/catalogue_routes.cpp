// Product families, brands and aisles, and price lists: the window's
// catalogue operations behind the manager role (reads for anyone signed in).
#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "db/catalog/catalog_references.h"
#include "db/catalog/family_merge.h"
#include "db/catalog/price_lists.h"
#include "db/catalog/product_families.h"

namespace kr::app::server {

// An absent parent stays nullopt and reaches the operation as such, distinct from an empty id.
struct FamilyParentPayload {
  std::optional<std::string> parent_id;
};
// The sequence of the ids is the request's content, so it must reach the operation unsorted.
struct FamilyOrderPayload {
  std::vector<std::string> ordered_ids;
};
struct FamilyProductsPayload {
  std::vector<std::string> product_ids;
};
// Serves the merge of catalogue references as well as that of families, so a change to it alters
// both requests.
struct FamilyMergePayload {
  std::string target_id;
};
struct CatalogReferencePayload {
  std::string name;
};

// The stored type itself is read from the request, so a field added here becomes writable by a
// manager. The id is required in the body although the PUT route replaces it with the one in the
// path.
template <>
const RecordSpec<db::ProductFamily>& record_spec<db::ProductFamily>() {
  using F = db::ProductFamily;
  static const RecordSpec<F> spec{
      "ProductFamily",
      {field("id", &F::id), field("name", &F::name), field_or_default("color", &F::color),
       field_or_default("rank", &F::rank), field_or_default("visible", &F::visible),
       field_or_default("favourite", &F::favourite), field_or_default("parentId", &F::parent_id),
       field_or_default("archivedAt", &F::archived_at), field_or_default("mergedIntoId", &F::merged_into_id)}};
  return spec;
}

template <>
const RecordSpec<FamilyParentPayload>& record_spec<FamilyParentPayload>() {
  // Optional in an object, but the array form must hold it.
  static const RecordSpec<FamilyParentPayload> spec{"FamilyParentPayload",
                                                    {field("parentId", &FamilyParentPayload::parent_id)}};
  return spec;
}

template <>
const RecordSpec<FamilyOrderPayload>& record_spec<FamilyOrderPayload>() {
  static const RecordSpec<FamilyOrderPayload> spec{"FamilyOrderPayload",
                                                   {field("orderedIds", &FamilyOrderPayload::ordered_ids)}};
  return spec;
}

template <>
const RecordSpec<FamilyProductsPayload>& record_spec<FamilyProductsPayload>() {
  static const RecordSpec<FamilyProductsPayload> spec{"FamilyProductsPayload",
                                                      {field("productIds", &FamilyProductsPayload::product_ids)}};
  return spec;
}

template <>
const RecordSpec<FamilyMergePayload>& record_spec<FamilyMergePayload>() {
  static const RecordSpec<FamilyMergePayload> spec{"FamilyMergePayload",
                                                   {field("targetId", &FamilyMergePayload::target_id)}};
  return spec;
}

template <>
const RecordSpec<CatalogReferencePayload>& record_spec<CatalogReferencePayload>() {
  static const RecordSpec<CatalogReferencePayload> spec{"CatalogReferencePayload",
                                                        {field("name", &CatalogReferencePayload::name)}};
  return spec;
}

// One entry of a price list's items. Neither field has a default, so an entry must give both its
// product and its price.
template <>
const RecordSpec<db::PriceListItem>& record_spec<db::PriceListItem>() {
  using I = db::PriceListItem;
  static const RecordSpec<I> spec{"PriceListItem", {field("productId", &I::product_id), field("price", &I::price)}};
  return spec;
}

// Only the id and the name are required; a field left out takes its default, and the operation is
// not told that it was missing.
template <>
const RecordSpec<db::PriceList>& record_spec<db::PriceList>() {
  using L = db::PriceList;
  static const RecordSpec<L> spec{
      "PriceList",
      {field("id", &L::id), field("name", &L::name), field_or_default("priority", &L::priority),
       field_or_default("effectiveFrom", &L::effective_from), field_or_default("effectiveTo", &L::effective_to),
       field_or_default("active", &L::active), field_or_default("items", &L::items),
       field_or_default("customerIds", &L::customer_ids)}};
  return spec;
}

namespace {

// A manager's catalogue write: body first, then the role, then the
// operation (400 with its text), then the windows are told.
template <class Body, class Op>
auto manager_write(const LanServerState& state, LanRequest& req, Op&& op) {
  // The order decides which refusal a caller sees: a malformed body is reported even to someone
  // who is not a manager, and no database handle is taken until both checks have passed.
  const auto& who = identity(req);
  auto body = read_json_body<Body>(req);
  require_manager(who);
  auto db = lan_db(state);
  // A void operation has no result to keep, so the two cases need separate branches, chosen at
  // compile time from the operation's return type. In both, the announcement comes after answering
  // has returned, so an operation that throws announces nothing.
  if constexpr (std::is_void_v<decltype(op(*db, body))>) {
    answering(400, [&] { op(*db, body); });
    announce_inventory_update(state);
  } else {
    // The body is passed as an lvalue: an operation that takes it by value works on its own copy
    // and may change it or move from it.
    auto out = answering(400, [&] { return op(*db, body); });
    announce_inventory_update(state);
    return out;
  }
}

// The reply is a bare JSON number, not an object: a count of 3 is sent as the text 3.
LanResponse count_reply(std::int64_t n) { return json_reply(std::to_string(n)); }

void register_family_routes(Router& r) {
  r.get("/product-families", Group::Protected, [](const LanServerState& s, LanRequest&) {
    // The handle from lan_db is a temporary that lives to the end of the full expression, so it is
    // still held while the families are loaded and written as text.
    return json_reply(json::to_json_text(db::load_product_families(*lan_db(s))));
  });
  // This path also fits the {id} pattern below, but a literal outranks a parameter: it ranks
  // binary 11 against 10, so it wins whatever the order of registration. A family whose id is
  // "order" can therefore not be saved through the route below.
  r.put("/product-families/order", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    manager_write<FamilyOrderPayload>(
        s, req, [](db::DbState& db, const FamilyOrderPayload& b) { db::reorder_families(db, b.ordered_ids); });
    return empty_reply(204);
  });
  r.put("/product-families/{id}", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& id = path_param(req, "id");
    return json_reply(json::to_json_text(
        manager_write<db::ProductFamily>(s, req, [&](db::DbState& db, db::ProductFamily family) {
          // The path decides which family is written; an id in the body that differs from it is
          // ignored.
          family.id = id;
          return db::save_product_family(db, std::move(family));
        })));
  });
  r.put("/product-families/{id}/parent", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& id = path_param(req, "id");
    manager_write<FamilyParentPayload>(
        s, req, [&](db::DbState& db, const FamilyParentPayload& b) { db::set_family_parent(db, id, b.parent_id); });
    // Reached only when the write succeeded, since a refusal leaves by exception; the operation
    // returns nothing, hence 204 without a body.
    return empty_reply(204);
  });
  r.post("/product-families/{id}/products", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& id = path_param(req, "id");
    return count_reply(manager_write<FamilyProductsPayload>(s, req, [&](db::DbState& db, const FamilyProductsPayload& b) {
      return db::assign_products_to_family(db, b.product_ids, id);
    }));
  });
  r.post("/product-families/{id}/merge", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& id = path_param(req, "id");
    // The path's id goes first and the body's target second. Both are strings, so the compiler
    // would not notice them swapped.
    return count_reply(manager_write<FamilyMergePayload>(
        s, req, [&](db::DbState& db, const FamilyMergePayload& b) { return db::merge_families(db, id, b.target_id); }));
  });
}

void register_reference_routes(Router& r) {
  r.get("/catalog-references/{kind}", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& kind = path_param(req, "kind");
    auto db = lan_db(s);
    // The kind is free text from the path and is not checked here; one that the operation refuses
    // is answered 400.
    return json_reply(
        db::catalog_references_to_json(answering(400, [&] { return db::list_catalog_references(*db, kind); })));
  });
  r.put("/catalog-references/{kind}/{id}", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& kind = path_param(req, "kind");
    const std::string& id = path_param(req, "id");
    return json_reply(db::catalog_reference_to_json(
        manager_write<CatalogReferencePayload>(s, req, [&](db::DbState& db, const CatalogReferencePayload& b) {
          std::optional<std::string> ref;
          // The word "new" in place of an id means that there is none yet: PUT
          // /catalog-references/{kind}/new passes nullopt, while any other text is passed as the
          // id of an entry. No entry can be addressed here by the id "new".
          if (id != "new") ref = id;
          return db::rename_catalog_reference(db, kind, ref, b.name);
        })));
  });
  r.post("/catalog-references/{kind}/{id}/merge", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const std::string& kind = path_param(req, "kind");
    const std::string& id = path_param(req, "id");
    return count_reply(manager_write<FamilyMergePayload>(s, req, [&](db::DbState& db, const FamilyMergePayload& b) {
      return db::merge_catalog_refs(db, kind, id, b.target_id);
    }));
  });
}

void register_price_list_routes(Router& r) {
  r.get("/price-lists", Group::Protected, [](const LanServerState& s, LanRequest&) {
    return json_reply(json::to_json_text(db::load_price_lists(*lan_db(s))));
  });
  r.post("/price-lists", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    // The request id is read inside the operation, so after the role check and under the same 400
    // as the store itself. The source is fixed to User for lists that arrive by this route.
    return json_reply(json::to_json_text(manager_write<db::PriceList>(s, req, [&req](db::DbState& db, db::PriceList list) {
      return db::store_price_list(db, std::move(list), db::PriceListSource::User, read_body_request_id(req));
    })));
  });
  // A DELETE carries no payload to read, so manager_write does not fit and its steps are repeated
  // by hand: role, operation under 400, then the announcement. A change to that sequence has to be
  // made here too.
  r.del("/price-lists/{id}", Group::Protected, [](const LanServerState& s, LanRequest& req) {
    const auto& who = identity(req);
    require_manager(who);
    const std::string& id = path_param(req, "id");
    auto db = lan_db(s);
    answering(400, [&] { db::archive_price_list_row(*db, id); });
    announce_inventory_update(s);
    return empty_reply(204);
  });
}

}  // namespace

// The three groups share no pattern, so they can be registered in any order; a method and pattern
// registered twice would make Router::add throw.
void register_catalogue_routes(Router& r) {
  register_family_routes(r);
  register_reference_routes(r);
  register_price_list_routes(r);
}

}  // namespace kr::app::server
