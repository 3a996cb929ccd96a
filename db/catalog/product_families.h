#pragma once
// The two-level tree of product families: listing, saving (a rename
// rewrites its products' category text), reordering and re-parenting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::db {

struct ProductFamily {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t rank = 0;
  bool visible = true;
  bool favourite = false;
  std::optional<std::string> parent_id;
  std::optional<std::string> archived_at;
  std::optional<std::string> merged_into_id;

  bool operator==(const ProductFamily&) const = default;
};

// Live families by rank, then name.
std::vector<ProductFamily> load_product_families(DbState& db);

// Stores the family as given (display name collapsed; a blank id gets a new
// "family-" id), rewrites its products' category, records
// products/family-upserted after the commit. Refusals: "Le nom de la famille
// est obligatoire", the parent checks, the database's texts. A new family
// (blank id) sent again under the same request id (db/requests) writes
// nothing and answers the family it made, as stored now.
ProductFamily save_product_family(DbState& db, ProductFamily family,
                                  const std::optional<std::string>& request_id = std::nullopt);

// Ranks 0, 1, ... in the order given; records products/families-reordered.
void reorder_families(DbState& db, const std::vector<std::string>& ids);

// A blank parent detaches the family. No event.
void set_family_parent(DbState& db, const std::string& family_id, const std::optional<std::string>& parent_id);

// "Une famille ne peut pas être son propre parent", "Famille parente
// introuvable", "Deux niveaux de familles maximum", "Une famille qui contient
// des sous-familles ne peut pas être imbriquée".
void check_family_parent(Connection& c, const std::string& family_id, const std::string& parent_id);

}  // namespace kr::db

template <>
struct kr::json::Schema<kr::db::ProductFamily> {
  using R = kr::db::ProductFamily;
  static constexpr std::string_view name = "ProductFamily";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::color>("color"),
      field<&R::rank>("rank", {.absent = Absent::Keep}),
      field<&R::visible>("visible", {.absent = Absent::Keep}),
      field<&R::favourite>("favourite", {.absent = Absent::Keep}),
      field<&R::parent_id>("parentId"),
      field<&R::archived_at>("archivedAt"),
      field<&R::merged_into_id>("mergedIntoId"),
  };
};
