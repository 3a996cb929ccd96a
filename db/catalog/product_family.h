#pragma once
// Turning a product's category text or family link into a live product
// family. Both run on the caller's connection, inside the caller's
// transaction and under the lock the caller already holds: they take no lock,
// begin no transaction and record no event. Database failures throw kr::Error
// with the dialect's text; the caller's transaction then fails as a whole.
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

struct FamilyRef {
  std::string id;
  std::string name;  // the family's stored name
  bool operator==(const FamilyRef&) const = default;
};

// The family of a category text: found by its normalized name (an archived or
// merged one is brought back) or created at the rank after the highest. A
// blank text names "Sans famille".
FamilyRef ensure_product_family(Connection& c, std::string_view category);

// Settles one product's family: a non-blank family id is followed along
// merged_into_id (at most 16 lookups) to a family that is not archived; when
// that walk finds none, or the id is blank, the family comes from the
// category text. The product then takes the result's id as family_id and its
// name as category.
FamilyRef resolve_product_family(Connection& c, const std::optional<std::string>& family_id, std::string_view category);

}  // namespace kr::db
