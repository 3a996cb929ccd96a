#pragma once
// The day closure: the reconciliation draft of a business date, the check of
// the amounts a manager leaves in each drawer, and the final, append-only
// closure that withdraws the rest to the safe, closes the day's shifts and
// seals every document of the day and of earlier unsealed days.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/cash/cash_report.h"
#include "db/cash/closure_records.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::cash {

// The closure of the date with its register rows by register id; none when
// the date has no closure. Under the caller's lock and transaction.
std::optional<DayClosure> closure_by_date(db::Connection& c, const std::string& business_date);
std::optional<DayClosure> closure_read(db::DbState& db, const std::string& business_date);

// The seven figures of a register's sessions of a date; `last_counted` tells
// whether the drawer's last finished session that handed nothing over was
// counted, and `final_cash` and `final_variance` are that count's. Each
// session opens on the whole drawer as it stands, so that count covers the
// sessions before it, counted or not (a takeover ends a session uncounted).
struct SessionFigures {
  std::int64_t sessions = 0, active = 0, uncounted = 0, final_counted = 0;
  double final_cash = 0, final_variance = 0;
  std::int64_t without_opening = 0;
  bool last_counted = false;
};

ClosureDraftRegister closure_draft_line(const std::string& register_id, const std::string& name,
                                        const CashReport& report, const SessionFigures& figures,
                                        std::int64_t unresolved_handovers, CashControlMode mode);

// Builds the draft on the caller's connection (inside its transaction when
// it holds one).
ClosureDraft closure_draft_in(db::Connection& c, const std::string& business_date);
ClosureDraft closure_draft_read(db::DbState& db, const std::string& business_date);

// The accepted carried amount of every register, or the first refusal:
// "La reconciliation contient encore des sessions ou passations non
// resolues", "Le report de caisse doit etre un montant positif valide", "Une
// caisse apparait plusieurs fois dans la cloture", "Chaque caisse de la
// journee doit avoir un report explicite", "Le report de <name> depasse le
// montant compte", "Une note responsable est requise lorsque la journee
// comporte un ecart".
std::map<std::string, double> closure_carries_check(const ClosureDraft& draft,
                                                    const std::vector<ClosureRegisterInput>& registers,
                                                    const std::string& note);

struct ClosureRequest {
  std::string closure_id;
  std::string business_date;
  std::string closed_at;
  std::string actor_id;
  std::string actor_name;
  std::string note;
  std::vector<ClosureRegisterInput> registers;
};

// Finalizes the day, or answers its stored closure (writing nothing) when it
// already has one. Refusals: "Identifiant et date de cloture requis", the six
// of closure_carries_check, "La cloture n'a pas pu etre relue", database
// texts. On PostgreSQL it holds the day's closure key exclusively, so every
// till writing a row of that day finishes first or waits.
DayClosure day_closure_finalize(db::DbState& db, const ClosureRequest& req);

}  // namespace kr::cash
