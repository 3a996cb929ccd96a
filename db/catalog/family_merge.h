#pragma once
// Merging one product family into another and moving chosen products into a
// family. Both rewrite a product's family link and its category text
// together, so a product never shows a name other than its family's.
#include <cstdint>
#include <string>
#include <vector>

#include "db/frame/db_state.h"

namespace kr::db {

// Moves the source's products to the target, re-parents the source's
// children under the target's parent (top level when the target is itself a
// child of the source: the tree keeps two levels), then retires the source
// (archived, merged_into_id set, parent cleared). Returns the products moved.
// "Choisissez deux familles différentes", "Famille cible introuvable". The
// source is not looked up: an unknown one moves nothing. No domain event.
std::int64_t merge_families(DbState& db, const std::string& source_id, const std::string& target_id);

// Puts each listed product in the family, in one transaction; returns the
// rows updated (unknown ids add 0, repeated ids count each time). "Famille
// introuvable" for a missing or merged family, even with an empty list.
std::int64_t assign_products_to_family(DbState& db, const std::vector<std::string>& product_ids,
                                       const std::string& family_id);

}  // namespace kr::db
