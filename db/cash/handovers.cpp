/*
 * Reads open handovers and applies the incoming cashier's answer to one. An answer to a pending
 * handover either opens the cashier's session at once or parks the handover for a manager; an
 * answer to any other status writes nothing and reports what is stored. The column list and the
 * row reader are shared with the manager's side, so both must change together. Everything an
 * answer writes happens in one transaction, with the closure day and register keys taken before
 * the handover row on PostgreSQL.
 */
#include "db/cash/handovers.h"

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

// The order is a contract with handover_row, which reads by position: status is column 9 and
// claimed_by_user_name is column 16. A column inserted in the middle shifts every index after it.
const std::string_view kHandoverColumns =
    "id, from_session_id, register_id, business_date, created_at, created_by, from_user_name, offered_amount, "
    "recounted_amount, status, manager_resolution_amount, to_session_id, resolved_at, resolved_by, "
    "resolution_note, claimed_by_user_id, claimed_by_user_name";

// Columns that stay NULL until someone answers or decides are read through the opt_ readers, so a
// missing recount stays distinct from a recount of 0.
PendingHandover handover_row(const db::Row& r) {
  PendingHandover h;
  h.id = r.text(0);
  h.fromSessionId = r.text(1);
  h.registerId = r.text(2);
  h.businessDate = r.text(3);
  h.createdAt = r.text(4);
  h.createdBy = r.text(5);
  h.fromUserName = r.text(6);
  h.offeredAmount = r.real(7);
  h.recountedAmount = r.opt_real(8);
  h.status = r.text(9);
  h.managerResolutionAmount = r.opt_real(10);
  h.toSessionId = r.opt_text(11);
  h.resolvedAt = r.opt_text(12);
  h.resolvedBy = r.opt_text(13);
  h.resolutionNote = r.opt_text(14);
  h.claimedByUserId = r.opt_text(15);
  h.claimedByUserName = r.opt_text(16);
  return h;
}

// If a register has several open handovers, the latest created is returned; if it has none, the
// result is empty. No lock is held afterwards, so the answer path reads the row again.
std::optional<PendingHandover> handover_pending_get(db::DbState& db, std::string_view register_id) {
  return db.run([&](db::Connection& c) {
    return c.optional("SELECT " + std::string(kHandoverColumns) +
                          c.render(" FROM pending_handovers WHERE register_id = {p1} AND status IN "
                                   "('pending','disputed','awaiting_manager') ORDER BY created_at DESC LIMIT 1"),
                      {std::string(register_id)}, handover_row);
  });
}

std::vector<PendingHandover> handover_pending_list(db::DbState& db, std::string_view business_date) {
  return db.run([&](db::Connection& c) {
    return c.list("SELECT " + std::string(kHandoverColumns) +
                      c.render(" FROM pending_handovers WHERE business_date = {p1} AND status IN "
                               "('pending','disputed','awaiting_manager') ORDER BY created_at DESC"),
                  {std::string(business_date)}, handover_row);
  });
}

namespace {

// Blank text becomes no note, so a refusal explained with spaces alone is turned down like one
// without a note.
std::optional<std::string> trimmed_note(const std::optional<std::string>& note) {
  if (!note) return std::nullopt;
  std::string t(trim_unicode_white_space(*note));
  if (t.empty()) return std::nullopt;
  return t;
}

// Both the id and the register must match, so a handover of another register is reported as not
// found.
std::optional<PendingHandover> read_handover(db::Connection& c, const HandoverAnswer& a) {
  std::string sql = "SELECT " + std::string(kHandoverColumns) +
                    c.render(" FROM pending_handovers WHERE id = {p1} AND register_id = {p2}");
  if (c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {a.handover_id, a.register_id}, handover_row);
}

// Reached from a plain accept or from a recount that agrees with the offer. The handover is linked
// and marked accepted first, the report is computed from that state, and the session and movement
// are written last.
HandoverOutcome accept(db::Connection& c, const HandoverAnswer& a, PendingHandover h,
                       const std::optional<std::string>& note) {
  WorkSession s;
  s.id = a.new_session_id;
  s.userId = a.user_id;
  s.userName = a.user_name;
  s.registerId = h.registerId;
  s.businessDate = h.businessDate;
  s.startTime = a.now;
  s.status = "active";
  s.handedOverFromSessionId = h.fromSessionId;

  std::string shift_sql = c.render(
      "SELECT id FROM shifts WHERE register_id = {p1} AND status = 'open' "
      "AND (business_date = {p2} OR business_date = '') ORDER BY opened_at DESC LIMIT 1");
  if (c.is_postgres()) shift_sql += " FOR UPDATE";
  auto shift_id = c.optional(shift_sql, {h.registerId, h.businessDate}, [](const db::Row& r) { return r.text(0); });
  // Without an open shift the movement would have no shift id; failing here comes before any write
  // of this answer.
  if (!shift_id) fail("La journée de cette passation n'est plus ouverte");

  // Session rows in ascending id order: the handing one is older.
  std::string lock_from = c.render("SELECT id FROM work_sessions WHERE id = {p1}");
  if (c.is_postgres()) c.exists(lock_from + " FOR UPDATE", {h.fromSessionId});
  c.execute(c.render("UPDATE work_sessions SET handed_over_to_session_id = {p1} WHERE id = {p2}"),
            {s.id, h.fromSessionId});
  h.status = "accepted";
  h.toSessionId = s.id;
  h.resolvedAt = a.now;
  h.resolvedBy = a.user_id;
  h.resolutionNote = note;
  h.claimedByUserId = a.user_id;
  h.claimedByUserName = a.user_name;
  // {p4} appears twice because the cashier who resolves the handover is also the one who claims
  // it, so seven parameters fill eight places. After a plain accept the recount keeps the value
  // read from the row.
  c.execute(c.render("UPDATE pending_handovers SET recounted_amount = {p1}, status = 'accepted', to_session_id = {p2}, "
                     "resolved_at = {p3}, resolved_by = {p4}, resolution_note = {p5}, claimed_by_user_id = {p4}, "
                     "claimed_by_user_name = {p6} WHERE id = {p7}"),
            {h.recountedAmount, s.id, a.now, a.user_id, note, a.user_name, h.id});
  // The report must come after the two updates above, so that its custody figure already reflects
  // the accepted handover; the session is saved afterwards because it needs that figure.
  const CashReport day = cash_report(c, register_day_scope(h.registerId, h.businessDate));
  s.openingCash = day.custodyExpected;
  s.expectedCash = day.custodyExpected;
  save_work_session(c, s);

  CashMovement m;
  m.id = new_id("cash-handover");
  m.type = "handover";
  // The offered amount is booked even after a recount: with 100 offered and 100.004 counted, the
  // handover row keeps 100.004 and the movement says 100.
  m.amount = h.offeredAmount;
  m.timestamp = s.startTime;
  m.note = coded_note_text("handover", {{"from", h.fromUserName}});
  m.userId = s.userId;
  m.userName = s.userName;
  m.registerId = s.registerId;
  m.businessDate = s.businessDate;
  m.sessionId = s.id;
  m.shiftId = *shift_id;
  cash_movement_upsert(c, m);
  return {std::move(h), std::move(s), false};
}

}  // namespace

HandoverOutcome handover_respond_tx(db::DbState& db, const HandoverAnswer& a) {
  // A recount is checked whatever the decision is, and before the transaction opens. NaN would
  // pass a bare comparison with 0, hence the finite test.
  if (a.recounted && (!std::isfinite(*a.recounted) || *a.recounted < 0)) {
    fail("Le recomptage doit être un montant positif valide");
  }
  if (a.recounted) require_amount(*a.recounted);
  if (a.note) require_name(*a.note);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> HandoverOutcome {
    if (c.is_postgres()) {
      // The day is learnt from the row: read it, take the keys, lock it.
      auto seen = c.optional(c.render("SELECT business_date FROM pending_handovers WHERE id = {p1} AND register_id = {p2}"),
                             {a.handover_id, a.register_id}, [](const db::Row& r) { return r.text(0); });
      // When no row matches there is no day to lock; the register key is still taken, and the read
      // below then refuses.
      if (seen) lock_closure_day_shared(c, *seen);
      lock_register_key(c, a.register_id);
    }
    auto found = read_handover(c, a);
    if (!found) fail("Passation introuvable");
    PendingHandover h = std::move(*found);
    // False for a handover nobody has claimed yet, so the later checks let any cashier through in
    // that case.
    const bool claimed_by_other = h.claimedByUserId && *h.claimedByUserId != a.user_id;
    if (h.status == "pending") {
      // This applies to a recount or a refusal too, not just to accepting.
      if (h.createdBy == a.user_id) fail("La passation doit être acceptée par un autre caissier");
      bool agreed = false;
      const auto note = trimmed_note(a.note);
      if (a.decision == "accept") {
        agreed = true;
      } else if (a.decision == "recount") {
        if (!a.recounted) fail("Saisissez le montant recompté");
        h.recountedAmount = a.recounted;
        // With 100 offered, a count of 100.004 is 0.004 away and agrees, while 99.50 is 0.50 away
        // and goes to the manager. The absolute difference treats too much and too little alike.
        agreed = !reaches(std::fabs(*a.recounted - h.offeredAmount), 0.005);
      } else if (a.decision == "refuse") {
        if (!note) fail("Expliquez le refus pour le responsable");
      } else {
        fail("Décision de passation invalide");
      }
      if (agreed) return accept(c, a, std::move(h), note);
      // The claim recorded here is what the manager's resolution later uses as the owner of the
      // new session, so the id and the name are both stored.
      h.status = "awaiting_manager";
      h.resolutionNote = note;
      h.claimedByUserId = a.user_id;
      h.claimedByUserName = a.user_name;
      c.execute(c.render("UPDATE pending_handovers SET recounted_amount = {p1}, status = 'awaiting_manager', "
                         "resolution_note = {p2}, claimed_by_user_id = {p3}, claimed_by_user_name = {p4} WHERE id = {p5}"),
                {h.recountedAmount, note, a.user_id, a.user_name, h.id});
      return {std::move(h), std::nullopt, true};
    }
    // The decision is not looked at again: a cashier who refused and then sends an accept still
    // gets the waiting handover back.
    if (h.status == "disputed" || h.status == "awaiting_manager") {
      if (claimed_by_other) fail("Cette passation est déjà contestée par un autre caissier");
      return {std::move(h), std::nullopt, true};
    }
    // What remains is a handover that is already settled. One that was accepted or resolved
    // returns with its receiving session; one cancelled before that has no session to look up.
    if (claimed_by_other) fail("Cette passation a été attribuée à un autre caissier");
    std::optional<WorkSession> session;
    if (h.toSessionId) session = work_session_by_id(c, *h.toSessionId);
    return {std::move(h), std::move(session), false};
  });
}

}  // namespace kr::cash
