#pragma once
// A manager's decision on a contested handover: fix the amount the drawer is
// taken over with ("resolve"), or call the handover off ("cancel").
#include <optional>
#include <string>

#include "db/cash/handovers.h"

namespace kr::cash {

struct HandoverResolution {
  std::string handover_id;
  std::string manager_id;
  std::string action;  // "resolve" or "cancel", exactly
  std::optional<double> amount;
  std::optional<std::string> note;
  std::string new_session_id;
  std::string now;
};

// "resolve" opens the contesting cashier's session on the register with
// opening = expected = the day's custody cash once this handover counts, and
// books one "handover" movement of the manager's amount; asked again it
// writes nothing and answers the stored outcome. "cancel" ends an open
// handover and clears the handing session's handover amount; on a final one
// it answers it unchanged. requires_manager is always false. Refusals:
// "Décision du responsable invalide", "Saisissez le montant retenu", "Le
// montant retenu doit être valide" (before any database access), "Passation
// introuvable", "Cette passation n'attend pas de décision du responsable",
// "Aucun caissier entrant n'est associé à cette passation", "Nom du caissier
// entrant manquant", "La journée de cette passation n'est plus ouverte", the
// day guard.
HandoverOutcome handover_resolve_tx(db::DbState& db, const HandoverResolution& r);

}  // namespace kr::cash
