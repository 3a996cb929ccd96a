#pragma once
// Correcting the expiry date of a layer that still holds stock, and of its
// own line on the purchase receipt that created it.
#include <cstdint>
#include <optional>
#include <string>

#include "db/frame/db_state.h"

namespace kr::stock {

// An absent or blank date clears the expiry; otherwise the trimmed text must
// be a real "%Y-%m-%d" date and is stored as typed. Refusals, in order:
// "Date de péremption invalide", "Lot introuvable", "Ce lot est épuisé : sa
// date ne se corrige plus" (0.0001 or less left). Returns the batch's
// product id. On PostgreSQL the batch row is locked before it is checked.
std::string batch_expiry_update(db::DbState& db, std::int64_t batch_id, const std::optional<std::string>& expiry_date);

}  // namespace kr::stock
