#pragma once
// Incremental catch-up of the catalogue that a window holds in memory: a
// position in the change journal, and the products changed after one. Both
// answer null (nothing) rather than an error whenever an incremental answer
// cannot be trusted; the caller then reloads the whole listing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/catalog/product_record.h"
#include "db/frame/db_state.h"

namespace kr::db {

// Products changed after a position beyond this many: a full reload is
// cheaper than the answer.
inline constexpr std::size_t kMaxCatalogueChanges = 400;

struct CatalogueChanges {
  std::vector<Product> changed;      // current records of changed products still stored
  std::vector<std::string> removed;  // changed ids with no product row any more
  std::int64_t rev = 0;              // highest revision among them, or the position given
};

// {"changed":[…],"removed":[…],"rev":N}
std::string catalogue_changes_to_json(const CatalogueChanges& c);

// The journal head; nothing when the products table is not journaled or the
// read fails (never an error).
std::optional<std::int64_t> read_catalogue_cursor(DbState& db);

// Nothing when weighted-average pricing is on, when the journal restarted
// below `after`, or when more than kMaxCatalogueChanges products changed.
// Errors: "Failed to lock db", the POS options' and the database's texts.
std::optional<CatalogueChanges> changed_products_since(DbState& db, std::int64_t after);

}  // namespace kr::db
