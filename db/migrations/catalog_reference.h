#pragma once
// Brand and aisle rows found or created by name. Like product families they
// are unique by their normalized name, which makes find-or-create safe to
// repeat. Runs on the caller's connection and transaction.
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

enum class CatalogRefKind { Brand, Aisle };

struct CatalogRef {
  std::string id;
  std::string name;  // the stored name, not the text passed in
  bool operator==(const CatalogRef&) const = default;
};

// "catalog_brands" or "catalog_aisles".
std::string_view catalog_reference_table(CatalogRefKind kind);

// "brand-…" or "aisle-…": the kind's prefix, the time in milliseconds and the
// process-wide unique suffix.
std::string new_catalog_reference_id(CatalogRefKind kind);

// None for a blank text (no statement runs); otherwise the row whose
// normalized name matches, brought back when archived or merged, or a new row
// at the rank after the highest.
std::optional<CatalogRef> ensure_catalog_reference(Connection& c, CatalogRefKind kind, std::string_view text);

}  // namespace kr::db
