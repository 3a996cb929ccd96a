/*
 * Applies a manager's decision to a handover inside one transaction, so the handover, both
 * sessions and the cash movement change together or not at all. The request is checked first, then
 * the locks are taken, the row is read, and the action picks one of two helpers. Each helper gets
 * its own copy of the row and updates it alongside the SQL, so the outcome returned matches what
 * was written without another read.
 */
#include "db/cash/handover_resolve.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_report.h"
#include "db/cash/work_session_store.h"
#include "db/error.h"
#include "db/util/coded_text.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"

namespace kr::cash {

namespace {

// The row lock is asked for only on PostgreSQL, and only when the caller wants it; the first look
// in the transaction does without.
std::optional<PendingHandover> read_handover(db::Connection& c, const std::string& id, bool for_update) {
  std::string sql = "SELECT " + std::string(kHandoverColumns) + c.render(" FROM pending_handovers WHERE id = {p1}");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {id}, handover_row);
}

// A handover already accepted, resolved or cancelled comes back as it is with nothing written, so
// repeating a cancel does no harm. The outcome carries no session.
HandoverOutcome cancel(db::Connection& c, const HandoverResolution& r, PendingHandover h,
                       const std::optional<std::string>& note) {
  if (h.status != "pending" && h.status != "disputed" && h.status != "awaiting_manager") return {std::move(h)};
  h.status = "cancelled";
  h.resolvedAt = r.now;
  h.resolvedBy = r.manager_id;
  h.resolutionNote = note;
  c.execute(c.render("UPDATE pending_handovers SET status = 'cancelled', resolved_at = {p1}, resolved_by = {p2}, "
                     "resolution_note = {p3} WHERE id = {p4}"),
            {r.now, r.manager_id, note, h.id});
  c.execute(c.render("UPDATE work_sessions SET handover_amount = NULL WHERE id = {p1}"), {h.fromSessionId});
  return {std::move(h)};
}

HandoverOutcome resolve(db::Connection& c, const HandoverResolution& r, PendingHandover h,
                        const std::optional<std::string>& note) {
  // A repeat ignores the new amount: after a resolution at 100, a second call with 80 still
  // answers 100. The session is looked up before the handover is moved into the result.
  if (h.status == "resolved") {
    std::optional<WorkSession> session;
    if (h.toSessionId) session = work_session_by_id(c, *h.toSessionId);
    return {std::move(h), std::move(session)};
  }
  if (h.status != "disputed" && h.status != "awaiting_manager") {
    fail("Cette passation n'attend pas de décision du responsable");
  }
  // The new session is opened in the name of the cashier who contested, so both values must be
  // present before they are dereferenced below.
  if (!h.claimedByUserId) fail("Aucun caissier entrant n'est associé à cette passation");
  if (!h.claimedByUserName) fail("Nom du caissier entrant manquant");
  // The movement booked at the end needs a shift to belong to. An undated open shift counts as
  // well as one of the handover's day, and the latest opened wins.
  std::string shift_sql = c.render(
      "SELECT id FROM shifts WHERE register_id = {p1} AND status = 'open' "
      "AND (business_date = {p2} OR business_date = '') ORDER BY opened_at DESC LIMIT 1");
  if (c.is_postgres()) shift_sql += " FOR UPDATE";
  auto shift_id = c.optional(shift_sql, {h.registerId, h.businessDate}, [](const db::Row& r) { return r.text(0); });
  if (!shift_id) fail("La journée de cette passation n'est plus ouverte");

  WorkSession s;
  s.id = r.new_session_id;
  s.userId = *h.claimedByUserId;
  s.userName = *h.claimedByUserName;
  s.registerId = h.registerId;
  s.businessDate = h.businessDate;
  s.startTime = r.now;
  s.status = "active";
  s.handedOverFromSessionId = h.fromSessionId;

  // Run for its row lock alone; the result is ignored.
  if (c.is_postgres()) c.exists(c.render("SELECT id FROM work_sessions WHERE id = {p1} FOR UPDATE"), {h.fromSessionId});
  c.execute(c.render("UPDATE work_sessions SET handed_over_to_session_id = {p1} WHERE id = {p2}"),
            {s.id, h.fromSessionId});
  // Present by now: the entry point refuses a resolve without an amount before the transaction
  // starts.
  const double amount = *r.amount;
  h.status = "resolved";
  h.managerResolutionAmount = amount;
  h.toSessionId = s.id;
  h.resolvedAt = r.now;
  h.resolvedBy = r.manager_id;
  h.resolutionNote = note;
  c.execute(c.render("UPDATE pending_handovers SET status = 'resolved', manager_resolution_amount = {p1}, "
                     "to_session_id = {p2}, resolved_at = {p3}, resolved_by = {p4}, resolution_note = {p5} "
                     "WHERE id = {p6}"),
            {amount, s.id, r.now, r.manager_id, note, h.id});
  // Written above, so the report's handover adjustment counts this handover.
  const CashReport day = cash_report(c, register_day_scope(h.registerId, h.businessDate));
  // The session opens on the day's custody figure, not directly on the manager's amount, which
  // goes to the handover row and the movement.
  s.openingCash = day.custodyExpected;
  s.expectedCash = day.custodyExpected;
  save_work_session(c, s);

  // The early return for a resolved handover keeps a repeated call from booking this movement
  // twice.
  CashMovement m;
  m.id = new_id("cash-handover");
  m.type = "handover";
  m.amount = amount;
  m.timestamp = s.startTime;
  m.note = coded_note_text("handover", {{"from", h.fromUserName}});
  m.userId = s.userId;
  m.userName = s.userName;
  m.registerId = s.registerId;
  m.businessDate = s.businessDate;
  m.sessionId = s.id;
  m.shiftId = *shift_id;
  cash_movement_upsert(c, m);
  return {std::move(h), std::move(s)};
}

}  // namespace

HandoverOutcome handover_resolve_tx(db::DbState& db, const HandoverResolution& r) {
  if (r.action != "cancel" && r.action != "resolve") fail("Décision du responsable invalide");
  if (r.action == "resolve") {
    if (!r.amount) fail("Saisissez le montant retenu");
    // The finite test is needed on its own, since NaN < 0 is false and would pass the second one.
    // Zero is accepted.
    if (!std::isfinite(*r.amount) || *r.amount < 0) fail("Le montant retenu doit être valide");
    require_amount(*r.amount);
  }
  // A note of nothing but white space counts as no note and is stored as NULL.
  std::optional<std::string> note;
  if (r.note) {
    std::string t(trim_unicode_white_space(*r.note));
    if (!t.empty()) note = std::move(t);
  }
  if (note) require_name(*note);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> HandoverOutcome {
    if (c.is_postgres()) {
      // The keys come before any row: the handover's day and register are
      // read plainly (they never change), then the row is locked and read
      // again.
      auto seen = read_handover(c, r.handover_id, false);
      if (!seen) fail("Passation introuvable");
      lock_closure_day_shared(c, seen->businessDate);
      lock_register_key(c, seen->registerId);
    }
    // Another till may have settled the handover between the plain read and this one, so the
    // status checks in both helpers rely on this row.
    auto h = read_handover(c, r.handover_id, true);
    if (!h) fail("Passation introuvable");
    return r.action == "cancel" ? cancel(c, r, std::move(*h), note) : resolve(c, r, std::move(*h), note);
  });
}

}  // namespace kr::cash
