#include "app/cash/cash_session_commands.h"

#include "app/auth/auth_context.h"
#include "app/cash/cash_args.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/cash/business_day.h"
#include "db/cash/cash_report.h"
#include "db/cash/handovers.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_ops.h"
#include "db/cash/work_session_store.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::app {

namespace {

using cash::WorkSession;
using cash::WorkSessionView;

inline constexpr Reply<cash::RegisterShift> reply_shift{"reply_register_shift",
                                                        &write_record_reply<cash::RegisterShift>};
inline constexpr Reply<std::optional<cash::RegisterShift>> reply_opt_shift{
    "reply_register_shift_opt", &write_record_reply<std::optional<cash::RegisterShift>>};
inline constexpr Reply<std::optional<cash::RegisterCashSummary>> reply_cash_summary{
    "reply_register_cash_summary", &write_record_reply<std::optional<cash::RegisterCashSummary>>};
inline constexpr Reply<WorkSessionView> reply_session_view{"reply_work_session_view",
                                                           &write_record_reply<WorkSessionView>};
inline constexpr Reply<std::optional<WorkSessionView>> reply_opt_session_view{
    "reply_work_session_view_opt", &write_record_reply<std::optional<WorkSessionView>>};
inline constexpr Reply<WorkSession> reply_session{"reply_work_session", &write_record_reply<WorkSession>};
inline constexpr Reply<std::vector<WorkSession>> reply_sessions{"reply_work_sessions",
                                                               &write_record_reply<std::vector<WorkSession>>};
inline constexpr Reply<std::optional<cash::PendingHandover>> reply_opt_handover{
    "reply_pending_handover_opt", &write_record_reply<std::optional<cash::PendingHandover>>};
inline constexpr Reply<std::vector<cash::PendingHandover>> reply_handovers{
    "reply_pending_handovers", &write_record_reply<std::vector<cash::PendingHandover>>};
inline constexpr Reply<cash::HandoverReply> reply_handover{"reply_handover", &write_record_reply<cash::HandoverReply>};

auth::SessionUser caller_of(App& app, const std::string& token) {
  AuthCall call(app);
  return auth::require_session_user(call.state(), token);
}

bool treasury(const auth::SessionUser& u) {
  return auth::has_permission(u.role, u.permissions, auth::perm::kViewDayTreasury);
}

void add_shift_rows(CommandTable& t) {
  // The opener is the session's account; the ids and names the payload
  // carries are ignored. A window whose clock is off cannot open a day the
  // core does not see as current.
  t.add("shift_ensure_active", "cash", Mode::Sync, reply_shift,
        [](App& app, const std::string& window, const std::string&, const std::string&, const std::string&,
           std::optional<double> opening_float, const std::string& business_date, const std::string& token) {
          const auto caller = caller_of(app, token);
          const auto binding = tills::require_bound_binding(app, window);
          const std::string& reg = binding.register_id;
          auto db = managed_db(app);
          cash::require_openable_day(*db, reg, business_date);
          return cash::shift_ensure_active_db(
              *db, {reg, caller.id, opening_float, business_date, caller.name, binding.machine_id});
        },
        arg::app, arg::window, arg::Text{"registerId"}, arg::Text{"userId"}, arg::Text{"userName"},
        arg::OptF64{"openingFloat"}, arg::Text{"businessDate"}, arg::Text{"authToken"});
  // The day as the core's clock sees it, for a till whose own clock may be off.
  t.add("business_day_status", "cash", Mode::Sync, reply_profile_value,
        [](App& app, const std::string& window, const std::string& token) {
          caller_of(app, token);
          const std::string reg = tills::require_bound_register(app, window);
          const cash::BusinessDayStatus s = cash::business_day_status(*managed_db(app), reg);
          nlohmann::json out{{"today", s.today}, {"day", s.day}, {"state", s.state}, {"nextDay", s.next_day}};
          out["carried"] = s.carried ? nlohmann::json(*s.carried) : nlohmann::json(nullptr);
          return out;
        },
        arg::app, arg::window, arg::Text{"authToken"});
  t.add("shift_get_active", "cash", Mode::Sync, reply_opt_shift,
        [](App& app, const std::string& window, const std::optional<std::string>&,
           const std::optional<std::string>& business_date) {
          const std::string reg = tills::require_bound_register(app, window);
          return cash::open_shift_of_register(*managed_db(app), reg, business_date);
        },
        arg::app, arg::window, arg::OptText{"registerId"}, arg::OptText{"businessDate"});
  t.add("shift_close_active", "cash", Mode::Sync, reply_opt_shift,
        [](App& app, const std::string& window, const std::string&, double closing,
           const std::optional<std::string>& notes, const std::string& token) {
          // The register's Z closes every cashier's figures of the shift: the
          // right the shop gives for it, not any signed-in person's.
          require_any_right(app, token, {auth::perm::kCloseShift}, "La clôture de caisse (Z) n'est pas autorisée");
          const std::string reg = tills::require_bound_register(app, window);
          return cash::shift_close(*managed_db(app), reg, closing, notes);
        },
        arg::app, arg::window, arg::Text{"registerId"}, arg::F64{"closingBalance"}, arg::OptText{"notes"},
        arg::Text{"authToken"});
  // The expected balance: a blind count stays blind for whoever may not
  // see the drawer's figures.
  t.add("shift_get_cash_summary", "cash", Mode::Sync, reply_cash_summary,
        [](App& app, const std::string& window, const std::string& register_id,
           const std::optional<std::string>& business_date, const std::string& token) {
          const auto caller =
              require_any_right(app, token, {auth::perm::kViewDayTreasury, auth::perm::kViewOwnExpectedCash},
                                "Consultation de la caisse refusée");
          // Seeing one's own expected cash is seeing this till's drawer only.
          if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewDayTreasury) &&
              register_id != tills::require_bound_register(app, window))
            fail("Une caisse ne peut consulter que son propre tiroir");
          return cash::shift_cash_summary(*managed_db(app), register_id, business_date);
        },
        arg::app, arg::window, arg::Text{"registerId"}, arg::OptText{"businessDate"}, arg::Text{"authToken"});
}

void add_session_rows(CommandTable& t) {
  t.add("session_start", "cash", Mode::Sync, reply_session_view,
        [](App& app, const std::string& window, const std::string&, const std::string& business_date,
           const std::string& token) {
          const auto caller = caller_of(app, token);
          const auto binding = tills::require_bound_binding(app, window);
          const std::string& reg = binding.register_id;
          auto db = managed_db(app);
          // A window whose clock is off starts no session on another day
          // than the one the register sells into.
          cash::require_register_day(*db, reg, business_date);
          if (auto own = cash::work_session_active_read(*db, caller.id, reg, business_date)) {
            return cash::work_session_view(*own, caller);
          }
          WorkSession fresh;
          fresh.id = new_id("sess");
          fresh.userId = caller.id;
          fresh.userName = caller.name;
          fresh.registerId = reg;
          fresh.businessDate = business_date;
          fresh.startTime = now_timestamp_text();
          fresh.status = "active";
          return cash::work_session_view(cash::session_start_tx(*db, std::move(fresh), binding.machine_id), caller);
        },
        arg::app, arg::window, arg::Text{"registerId"}, arg::Text{"businessDate"}, arg::Text{"authToken"});
  t.add("session_get_active", "cash", Mode::Sync, reply_opt_session_view,
        [](App& app, const std::string& window, const std::string&, const std::optional<std::string>& business_date,
           const std::string& token) -> std::optional<WorkSessionView> {
          const auto caller = caller_of(app, token);
          const std::string reg = tills::require_bound_register(app, window);
          auto s = cash::work_session_active_read(*managed_db(app), caller.id, reg, business_date);
          if (!s) return std::nullopt;
          return cash::work_session_view(*s, caller);
        },
        arg::app, arg::window, arg::Text{"registerId"}, arg::OptText{"businessDate"}, arg::Text{"authToken"});
  t.add("session_end", "cash", Mode::Sync, reply_session_view,
        [](App& app, const std::string& window, const std::string& session_id, std::optional<double> counted,
           std::optional<std::string> note, std::optional<bool> hands_over, const std::string& token) {
          const std::string reg = tills::require_bound_register(app, window);
          const auto caller = caller_of(app, token);
          auto db = managed_db(app);
          auto session = cash::load_work_session(*db, session_id);
          if (!session) fail("Session introuvable");
          if (session->userId != caller.id && !treasury(caller)) fail("Un caissier ne peut compter que son propre tiroir");
          cash::SessionEndRequest req{session_id,          reg,   counted, std::move(note), caller.id,
                                      hands_over.value_or(false), now_timestamp_text(), new_id("handover")};
          return cash::work_session_view(cash::session_end_tx(*db, req), caller);
        },
        arg::app, arg::window, arg::Text{"sessionId"}, arg::OptF64{"actualCash"}, arg::OptText{"note"},
        arg::OptBool{"handsOver"}, arg::Text{"authToken"});
  t.add("session_manager_count", "cash", Mode::Sync, reply_session,
        [](App& app, const std::string& session_id, double counted, const std::string& note, const std::string& token) {
          const auto caller = caller_of(app, token);
          if (!auth::is_manager(caller)) fail("Seul un responsable peut compter le tiroir d'un autre caissier");
          return cash::session_manager_count_tx(*managed_db(app), session_id, counted, note, caller.id,
                                                now_timestamp_text());
        },
        arg::app, arg::Text{"sessionId"}, arg::F64{"actualCash"}, arg::Text{"note"}, arg::Text{"authToken"});
  t.add("session_list_by_date", "cash", Mode::Async, reply_sessions,
        [](App& app, const std::string& business_date, const std::string& token) {
          const auto caller = caller_of(app, token);
          if (!treasury(caller)) fail("Accès à la trésorerie du jour refusé");
          return cash::work_sessions_by_date(*managed_db(app), business_date);
        },
        arg::app, arg::Text{"businessDate"}, arg::Text{"authToken"});
}

void add_handover_rows(CommandTable& t) {
  t.add("handover_get_pending", "cash", Mode::Sync, reply_opt_handover,
        [](App& app, const std::string& window, const std::string& token) {
          caller_of(app, token);
          const std::string reg = tills::require_bound_register(app, window);
          return cash::handover_pending_get(*managed_db(app), reg);
        },
        arg::app, arg::window, arg::Text{"authToken"});
  t.add("handover_list_pending", "cash", Mode::Sync, reply_handovers,
        [](App& app, const std::string& business_date, const std::string& token) {
          const auto caller = caller_of(app, token);
          if (!treasury(caller)) fail("Accès à la trésorerie du jour refusé");
          return cash::handover_pending_list(*managed_db(app), business_date);
        },
        arg::app, arg::Text{"businessDate"}, arg::Text{"authToken"});
  t.add("handover_respond", "cash", Mode::Sync, reply_handover,
        [](App& app, const std::string& window, const std::string& handover_id, const std::string& decision,
           std::optional<double> recounted, std::optional<std::string> note, const std::string& token) {
          const auto caller = caller_of(app, token);
          const std::string reg = tills::require_bound_register(app, window);
          cash::HandoverAnswer a{handover_id, reg,       caller.id,          caller.name,         decision,
                                 recounted,   std::move(note), new_id("sess"), now_timestamp_text()};
          auto out = cash::handover_respond_tx(*managed_db(app), a);
          cash::HandoverReply reply{std::move(out.handover), std::monostate{}, out.requires_manager};
          if (out.session) reply.session = cash::work_session_view(*out.session, caller);
          return reply;
        },
        arg::app, arg::window, arg::Text{"handoverId"}, arg::Text{"decision"}, arg::OptF64{"recountedAmount"},
        arg::OptText{"note"}, arg::Text{"authToken"});
}

}  // namespace

void add_cash_session_commands(CommandTable& table) {
  add_shift_rows(table);
  add_session_rows(table);
  add_handover_rows(table);
}

}  // namespace kr::app
