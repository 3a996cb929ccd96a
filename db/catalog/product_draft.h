#pragma once
// Bringing a product draft into its one canonical shape before it is
// written: codes, tags and packs normalised, and the combinations a shop
// cannot sell refused with their French messages. Touches no database.
#include <string_view>

#include "db/catalog/product_record.h"

namespace kr::db {

// "g", "kg", "l" or "ml" once trimmed and lower-cased: packs of such a
// product are pieces of a quantity rather than counts of units.
bool is_measured_unit(std::string_view unit);

// Rewrites `p` in place; throws kr::Error with the first failure. After a
// failure the draft may be partly rewritten and is to be discarded.
// `as_stored`: the shop's own article as its PC holds it (a phone's copy),
// whose packs' prices and sizes and parcel codes' units may predate their
// bounds; they are kept rather than refused.
void validate_product_draft(Product& p, bool as_stored = false);

}  // namespace kr::db
