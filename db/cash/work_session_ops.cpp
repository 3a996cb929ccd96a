#include "db/cash/work_session_ops.h"

#include <cmath>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_report.h"
#include "db/cash/work_session_store.h"
#include "db/error.h"
#include "db/registers/register_binding.h"
#include "db/util/utf8.h"
#include "db/util/bounds.h"
#include "db/util/timestamp_text.h"

namespace kr::cash {

namespace {

// A manager counts a drawer from any PC of the shop, and that PC's clock may
// lag the till's: the day's closure and the next opening take the drawer's
// last count by the sessions' ends, so an end written before the session's
// own start would put the count behind the one of the session before it.
std::string end_not_before_start(const std::string& end, const std::string& start) {
  const auto e = parse_rfc3339_instant(end), s = parse_rfc3339_instant(start);
  return e && s && *e < *s ? start : end;
}

bool valid_count(double v) { return amount_in_bounds(v) && v >= 0; }

bool has_open_handover(db::Connection& c, const std::string& register_id) {
  return c.exists(c.pick("SELECT id FROM pending_handovers WHERE register_id = ?1 "
                         "AND status IN ('pending','disputed','awaiting_manager') LIMIT 1",
                         "SELECT id FROM pending_handovers WHERE register_id = $1 "
                         "AND status IN ('pending','disputed','awaiting_manager') LIMIT 1 FOR UPDATE"),
                  {register_id});
}

bool is_unique_violation(const db::Connection& c, const std::string& text, std::string_view index) {
  if (c.is_sqlite()) return text.find("UNIQUE constraint failed") != std::string::npos;
  return text.find(index) != std::string::npos || text.find("duplicate key value") != std::string::npos;
}

// Reads a session whose keys are learnt from its own row: the plain read
// gives its day and register, the keys are taken, then the row is locked.
std::optional<WorkSession> lock_session(db::Connection& c, const std::string& id) {
  auto seen = work_session_by_id(c, id);
  if (!seen || c.is_sqlite()) return seen;
  lock_closure_day_shared(c, seen->businessDate);
  lock_register_key(c, seen->registerId);
  auto locked = work_session_by_id(c, id, true);
  // A session's day and register never change once written.
  return locked;
}

}  // namespace

WorkSession session_start_tx(db::DbState& db, WorkSession fresh, const std::optional<std::string>& machine_id) {
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> WorkSession {
    lock_closure_day_shared(c, fresh.businessDate);
    lock_register_key(c, fresh.registerId);
    // A revocation holds this key while it counts the register's sessions:
    // past it, either it saw none and released the register, or it waits.
    if (machine_id) registers::require_register_of_machine(c, fresh.registerId, *machine_id);
    std::string sql = "SELECT " + std::string(kSessionColumns) +
                      c.render(" FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
                               "ORDER BY start_time DESC LIMIT 1");
    if (c.is_postgres()) sql += " FOR UPDATE";
    if (auto active = c.optional(sql, {fresh.registerId}, work_session_row)) {
      if (active->userId == fresh.userId &&
          (active->businessDate == fresh.businessDate || active->businessDate.empty())) {
        return *active;
      }
      const std::string in_use = "Cette caisse est déjà utilisée par " + active->userName +
                                 ". Son tiroir doit être compté avant d'ouvrir une autre session.";
      if (cash_control_mode_read(c) == CashControlMode::Full) fail(in_use);
      // The previous day's session may belong to a closed day: its key too.
      if (active->businessDate != fresh.businessDate) lock_closure_day_shared(c, active->businessDate);
      WorkSession previous = *active;
      bool completed = true;
      try {
        const CashReport report = cash_report(c, session_scope(previous));
        completed = settle_work_session(previous, {report.salesTotal, report.theoreticalExpected, std::nullopt,
                                                   std::nullopt, fresh.userId, false, fresh.startTime});
      } catch (const Error& e) {
        const std::string text = e.what();
        if (text == "Le comptage est deja verrouille; seul un responsable peut le corriger") throw;
        // Not settleable (no opening cash, or not reconcilable): completed
        // as it stands.
        previous = *active;
        previous.status = "completed";
        previous.endTime = fresh.startTime;
        previous.closedByUserId = fresh.userId;
      }
      if (!completed) fail(in_use);
      save_work_session(c, previous);
    }
    if (has_open_handover(c, fresh.registerId)) {
      fail("Une passation de caisse doit être traitée avant d'ouvrir une session");
    }
    const CashReport day = cash_report(c, register_day_scope(fresh.registerId, fresh.businessDate));
    fresh.openingCash = day.custodyExpected;
    fresh.expectedCash = day.custodyExpected;
    try {
      save_work_session(c, fresh);
    } catch (const Error& e) {
      if (is_unique_violation(c, e.what(), "uq_sessions_active_per_register")) {
        fail("Cette caisse possède déjà une session active. Actualisez puis terminez-la avant de continuer.");
      }
      throw;
    }
    return fresh;
  });
}

WorkSession session_end_tx(db::DbState& db, const SessionEndRequest& req) {
  if (req.counted && !valid_count(*req.counted)) fail("Le comptage doit être un montant positif valide");
  // The note stays with the count for good, as every text of the drawer.
  if (req.note) require_name(*req.note);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> WorkSession {
    auto session = lock_session(c, req.session_id);
    if (!session) fail("Session not found");
    if (session->registerId != req.register_id) fail("Cette session appartient à une autre caisse");
    if (session->status != "active") {
      // The same end sent again answers what it did. A count the session
      // does not hold is another count of the drawer, made after someone
      // else ended the session (its cashier on another till, a manager, a
      // take-over): answered as done, it would be lost unsaid.
      if (req.counted) {
        if (!session->actualCash)
          fail("Cette session est déjà terminée sans comptage : seul un responsable peut encore compter ce tiroir");
        if (reaches(std::fabs(*session->actualCash - *req.counted), 0.005))
          fail("Le comptage est deja verrouille; seul un responsable peut le corriger");
      }
      return *session;
    }
    const CashReport report = cash_report(c, session_scope(*session));
    const bool completed =
        settle_work_session(*session, {report.salesTotal, report.theoreticalExpected, req.counted, req.note,
                                       req.closer, req.hands_over, req.end_time});
    save_work_session(c, *session);
    if (completed && session->handoverAmount) {
      try {
        c.execute(c.render("INSERT INTO pending_handovers (id, from_session_id, register_id, business_date, "
                           "created_at, created_by, from_user_name, offered_amount, status) "
                           "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, 'pending')"),
                  {req.handover_id, session->id, session->registerId, session->businessDate, req.end_time,
                   session->userId, session->userName, *session->handoverAmount});
      } catch (const Error& e) {
        if (is_unique_violation(c, e.what(), "uq_pending_handover_per_register")) {
          fail("Une passation est déjà en attente pour cette caisse");
        }
        throw;
      }
    }
    return *session;
  });
}

WorkSession session_manager_count_tx(db::DbState& db, const std::string& session_id, double counted,
                                     const std::string& note, const std::string& manager_id,
                                     const std::string& end_time) {
  if (!valid_count(counted)) fail("Le comptage doit etre un montant positif valide");
  const std::string trimmed(trim_unicode_white_space(note));
  if (trimmed.empty()) fail("Expliquez le comptage effectue par le responsable");
  require_name(trimmed);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> WorkSession {
    auto session = lock_session(c, session_id);
    if (!session) fail("Session introuvable");
    // A closed day's drawers stay as its closure counted them.
    if (c.exists(c.render("SELECT 1 FROM business_days WHERE business_date = {p1} AND state <> 'open'"),
                 {session->businessDate}))
      fail("La journée de ce tiroir est clôturée : son comptage ne peut plus changer");
    if (session->actualCash && reaches(std::fabs(*session->actualCash - counted), 0.005)) {
      fail("Le comptage original est verrouille");
    }
    const auto earlier_end = session->endTime;
    if (session->openingCash) {
      const CashReport report = cash_report(c, session_scope(*session));
      // A drawer its cashier handed over keeps its handover: the next
      // cashier's opening and the day's expected cash are counted from it.
      const bool handed_over = session->handoverAmount.has_value();
      settle_work_session(*session, {report.salesTotal, report.theoreticalExpected, counted, trimmed, manager_id,
                                     handed_over, end_not_before_start(end_time, session->startTime)});
    } else {
      session->actualCash = counted;
      session->variance.reset();
      session->status = "completed";
      session->endTime = end_not_before_start(end_time, session->startTime);
      session->note = trimmed;
      session->closedByUserId = manager_id;
      session->handoverAmount.reset();
    }
    if (earlier_end) session->endTime = earlier_end;
    save_work_session(c, *session);
    return *session;
  });
}

}  // namespace kr::cash
