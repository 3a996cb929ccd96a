#pragma once
// Filing a VAT period and recording manual adjustments. A filed period and
// an adjustment are never changed nor removed (the schema's triggers refuse
// it), filed periods never share a day, and no adjustment lands in one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/db_state.h"
#include "db/vat/vat_records.h"

namespace kr::vat {

inline constexpr std::string_view kFiledBeforeItsLastUtcDay =
    "Le dernier jour de cette période n’est pas encore fini en temps universel (UTC), l’heure selon laquelle les "
    "livres datent les ventes : le dépôt sera possible après minuit UTC.";

// Stores the preview of start..end as the period "vat-<start>-<end>" and
// answers it, with all of its lines or, with `answered_lines`, only that
// many of the first (a filing of years holds its lines a window at a time:
// its totals are summed first, then its lines stored). Refusals: "Cette
// période chevauche un dépôt TVA existant" (checked first), then the
// range's, then kFiledBeforeItsLastUtcDay when the range ended in the
// shop's time zone but not yet in UTC. The overlap check, the preview and the inserts are one
// transaction under the filed periods' lock, so a document written
// meanwhile is either in the filed figures or refused.
VatPeriod file_vat_period(db::DbState& db, const std::string& start, const std::string& end,
                          const std::string& filed_by, const std::string& filed_by_name,
                          const std::string& filed_at,
                          std::optional<std::int64_t> answered_lines = std::nullopt);

// Records a manual VAT line and answers it. Refusals: "Date de début TVA
// invalide", "Ajustement TVA invalide", "Cette date appartient à une période
// TVA déjà déposée". Sent again under its `request_id` after a lost reply,
// the adjustment the request recorded answers and nothing more is written;
// with other content, "Identifiant de requête déjà utilisé".
VatLine create_vat_adjustment(db::DbState& db, VatAdjustmentDraft draft, const std::string& user_id,
                              const std::string& user_name, const std::string& created_at,
                              const std::optional<std::string>& request_id = std::nullopt);

}  // namespace kr::vat
