/*
 * Reads, stores, settles and filters work sessions. Every read selects the same column list and
 * goes through one row mapper, and every write replaces the whole row by id, so a change usually
 * means loading a session, altering it in memory and saving it back. Settling touches only the
 * object in memory: the caller must load it under its lock and save it in the same transaction.
 * The view step then blanks the figures a caller's permissions don't cover.
 */
#include "db/cash/work_session_store.h"

#include <algorithm>
#include <cmath>

#include "db/auth/permissions.h"
#include "db/error.h"
#include "db/util/utf8.h"

namespace kr::cash {

// The order is a contract: work_session_row reads by position, and save_work_session numbers its
// placeholders and binds its values in this same order. A new column has to be added in all of
// these places.
const std::string_view kSessionColumns =
    "id, user_id, user_name, register_id, business_date, start_time, end_time, sales_total, expected_cash, "
    "opening_cash, actual_cash, variance, note, closed_by_user_id, status, handover_amount, "
    "handed_over_to_session_id, handed_over_from_session_id";

WorkSession work_session_row(const db::Row& r) {
  WorkSession s;
  s.id = r.text(0);
  s.userId = r.text(1);
  s.userName = r.text(2);
  s.registerId = r.text(3);
  s.businessDate = r.text(4);
  s.startTime = r.text(5);
  s.endTime = r.opt_text(6);
  s.salesTotal = r.real(7);
  s.expectedCash = r.real(8);
  s.openingCash = r.opt_real(9);
  s.actualCash = r.opt_real(10);
  s.variance = r.opt_real(11);
  s.note = r.opt_text(12);
  s.closedByUserId = r.opt_text(13);
  s.status = r.text(14);
  s.handoverAmount = r.opt_real(15);
  s.handedOverToSessionId = r.opt_text(16);
  s.handedOverFromSessionId = r.opt_text(17);
  return s;
}

// The row lock is added on PostgreSQL only, as SQLite has no FOR UPDATE. It lasts until the
// transaction ends, so `for_update` is of use only inside one.
std::optional<WorkSession> work_session_by_id(db::Connection& c, std::string_view id, bool for_update) {
  std::string sql = "SELECT " + std::string(kSessionColumns) + c.render(" FROM work_sessions WHERE id = {p1}");
  if (for_update && c.is_postgres()) sql += " FOR UPDATE";
  return c.optional(sql, {std::string(id)}, work_session_row);
}

// A conflict of id overwrites all the other columns, empty optionals included, so saving a session
// built from an old read would undo newer changes. Only id is a conflict target: a breach of
// another unique index still raises an error, which session_start_tx turns into its "session
// active" refusal.
void save_work_session(db::Connection& c, const WorkSession& s) {
  static const std::string sqlite_sql = [] {
    return "INSERT INTO work_sessions (" + std::string(kSessionColumns) +
           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) "
           "ON CONFLICT(id) DO UPDATE SET user_id=excluded.user_id, user_name=excluded.user_name, "
           "register_id=excluded.register_id, business_date=excluded.business_date, "
           "start_time=excluded.start_time, end_time=excluded.end_time, sales_total=excluded.sales_total, "
           "expected_cash=excluded.expected_cash, opening_cash=excluded.opening_cash, "
           "actual_cash=excluded.actual_cash, variance=excluded.variance, note=excluded.note, "
           "closed_by_user_id=excluded.closed_by_user_id, status=excluded.status, "
           "handover_amount=excluded.handover_amount, handed_over_to_session_id=excluded.handed_over_to_session_id, "
           "handed_over_from_session_id=excluded.handed_over_from_session_id";
  }();
  static const std::string pg_sql = [] {
    return "INSERT INTO work_sessions (" + std::string(kSessionColumns) +
           ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18) "
           "ON CONFLICT(id) DO UPDATE SET user_id=EXCLUDED.user_id, user_name=EXCLUDED.user_name, "
           "register_id=EXCLUDED.register_id, business_date=EXCLUDED.business_date, "
           "start_time=EXCLUDED.start_time, end_time=EXCLUDED.end_time, sales_total=EXCLUDED.sales_total, "
           "expected_cash=EXCLUDED.expected_cash, opening_cash=EXCLUDED.opening_cash, "
           "actual_cash=EXCLUDED.actual_cash, variance=EXCLUDED.variance, note=EXCLUDED.note, "
           "closed_by_user_id=EXCLUDED.closed_by_user_id, status=EXCLUDED.status, "
           "handover_amount=EXCLUDED.handover_amount, handed_over_to_session_id=EXCLUDED.handed_over_to_session_id, "
           "handed_over_from_session_id=EXCLUDED.handed_over_from_session_id";
  }();
  c.execute(c.pick(sqlite_sql, pg_sql),
            {s.id, s.userId, s.userName, s.registerId, s.businessDate, s.startTime, s.endTime, s.salesTotal,
             s.expectedCash, s.openingCash, s.actualCash, s.variance, s.note, s.closedByUserId, s.status,
             s.handoverAmount, s.handedOverToSessionId, s.handedOverFromSessionId});
}

std::optional<WorkSession> work_session_active_read(db::DbState& db, std::string_view user_id,
                                                    std::string_view register_id,
                                                    const std::optional<std::string>& business_date) {
  return db.run([&](db::Connection& c) {
    std::string sql = "SELECT " + std::string(kSessionColumns) +
                      c.render(" FROM work_sessions WHERE user_id = {p1} AND register_id = {p2} AND status = 'active'");
    // An undated session matches whichever date is asked for. Without a date, the user's latest
    // active session on the register is returned, whatever its day.
    if (business_date) {
      sql += c.render(" AND (business_date = {p3} OR business_date = '') ORDER BY start_time DESC LIMIT 1");
      return c.optional(sql, {std::string(user_id), std::string(register_id), *business_date}, work_session_row);
    }
    sql += " ORDER BY start_time DESC LIMIT 1";
    return c.optional(sql, {std::string(user_id), std::string(register_id)}, work_session_row);
  });
}

std::optional<WorkSession> load_work_session(db::DbState& db, std::string_view id) {
  return db.run([&](db::Connection& c) { return work_session_by_id(c, id); });
}

std::vector<WorkSession> work_sessions_by_date(db::DbState& db, std::string_view business_date) {
  return db.run([&](db::Connection& c) {
    return c.list("SELECT " + std::string(kSessionColumns) +
                      c.render(" FROM work_sessions WHERE business_date = {p1} ORDER BY start_time DESC"),
                  {std::string(business_date)}, work_session_row);
  });
}

// Returns true once the session is completed, false when a variance still needs a note. With an
// opening of 100 and net cash of 250, expected is 350; a count of 345 gives a variance of -5.
// Without a note the answer is false, with the count kept in `s` and the status untouched. Once
// that is saved, a later call can complete it with a note, but not with a count of 340.
bool settle_work_session(WorkSession& s, const SettleInput& in) {
  if (!s.openingCash) {
    fail("L'ouverture de cette session historique n'est pas reconstructible; un responsable doit compter le tiroir");
  }
  const double expected = *s.openingCash + in.net_cash;
  // A net of -100.003 on an opening of 100 passes as rounding and is stored as 0 by the clamp
  // below; -100.01 is refused. The finite test comes first because a NaN would slip through the
  // comparison.
  if (!std::isfinite(expected) || expected < -0.005) fail("Le solde attendu de cette session n'est pas reconcilable");
  if (s.actualCash && in.counted && reaches(std::fabs(*s.actualCash - *in.counted), 0.005)) {
    fail("Le comptage est deja verrouille; seul un responsable peut le corriger");
  }
  s.salesTotal = in.sales_revenue;
  s.expectedCash = std::max(expected, 0.0);
  // The recorded count wins over the incoming one, so a resend that differs by less than the
  // tolerance doesn't shift the stored amount.
  const std::optional<double> counted = s.actualCash ? s.actualCash : in.counted;
  s.actualCash = counted;
  s.variance = counted ? std::optional<double>(*counted - s.expectedCash) : std::nullopt;
  std::optional<std::string> note;
  if (in.note) {
    std::string trimmed(trim_unicode_white_space(*in.note));
    if (!trimmed.empty()) note = std::move(trimmed);
  }
  // A missing or blank note falls back on the stored one, so settling again doesn't erase an
  // earlier explanation.
  if (!note) note = s.note;
  // The variance is set only when there is a count, so `counted` must be tested before it is read.
  // A session without a count completes here with no note asked.
  if (counted && reaches(std::fabs(*s.variance), 0.01) && !note) {
    s.note.reset();
    s.handoverAmount.reset();
    return false;
  }
  s.status = "completed";
  s.endTime = in.end_time;
  s.note = note;
  s.closedByUserId = in.closer;
  if (in.hands_over) {
    // The amount passed on is the counted cash, not the expected one. By this point `s` is already
    // marked completed in memory, so a caller that catches this error must not save it.
    if (!counted) fail("Comptez le tiroir avant de le passer au caissier suivant");
    s.handoverAmount = counted;
  } else {
    s.handoverAmount.reset();
  }
  return true;
}

// Starts from the full view and removes figures. The day treasury permission keeps everything; the
// two "own" permissions work only on the caller's own session. A cashier holding only
// kViewOwnSessionSales sees their sales total and their count, but neither the expected cash nor
// the variance.
WorkSessionView work_session_view(const WorkSession& s, const auth::SessionUser& caller) {
  WorkSessionView v = full_view(s);
  const bool own = s.userId == caller.id;
  const bool treasury = auth::has_permission(caller.role, caller.permissions, auth::perm::kViewDayTreasury);
  if (!treasury) {
    if (!(own && auth::has_permission(caller.role, caller.permissions, auth::perm::kViewOwnSessionSales))) v.salesTotal.reset();
    if (!(own && auth::has_permission(caller.role, caller.permissions, auth::perm::kViewOwnExpectedCash))) {
      v.expectedCash.reset();
    }
    v.variance.reset();
    if (!own) {
      v.actualCash.reset();
      v.handoverAmount.reset();
      v.note.reset();
      v.closedByUserId.reset();
    }
  }
  return v;
}

}  // namespace kr::cash
