#include "app/cash/treasury_commands.h"

#include "app/auth/auth_context.h"
#include "app/cash/cash_args.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/cash/treasury.h"
#include "db/cash/work_session_store.h"
#include "db/error.h"

namespace kr::app {

namespace {

inline constexpr Reply<std::vector<std::string>> reply_days{"reply_business_days",
                                                            &write_record_reply<std::vector<std::string>>};

// A cashier may only look at the own drawer of this till: the scope's
// register must be the bound one and name the caller's session (given, or
// the active one).
void require_own_drawer(App& app, const std::string& window, const auth::SessionUser& caller,
                        const cash::TreasuryScope& scope) {
  const std::string reg = tills::require_bound_register(app, window);
  if (scope.registerId != reg) fail("Une caisse ne peut consulter que son propre tiroir");
  auto db = managed_db(app);
  if (!scope.sessionId) {
    auto active = cash::work_session_active_read(*db, caller.id, reg, scope.businessDate);
    if (!active) fail("Aucune session active pour ce tiroir");
    if (scope.businessDate && !active->businessDate.empty() && active->businessDate != *scope.businessDate) {
      fail("La session active appartient à une autre journée");
    }
    return;
  }
  auto session = cash::load_work_session(*db, *scope.sessionId);
  if (!session) fail("Session introuvable");
  if (session->userId != caller.id || session->registerId != reg) {
    fail("Cette session appartient à une autre caisse ou un autre utilisateur");
  }
}

}  // namespace

void add_treasury_commands(CommandTable& t) {
  t.add("treasury_days_list", "cash", Mode::Async, reply_days,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          const auto caller = auth::require_session_user(call.state(), token);
          if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewDayTreasury)) {
            fail("Accès à la trésorerie du jour refusé");
          }
          return cash::list_business_days(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("treasury_summary_get", "cash", Mode::Async, reply_treasury_summary,
        [](App& app, const std::string& window, const cash::TreasuryScope& scope, const std::string& token) {
          const auto caller = [&] {
            AuthCall call(app);
            return auth::require_session_user(call.state(), token);
          }();
          auto has = [&](std::string_view p) { return auth::has_permission(caller.role, caller.permissions, p); };
          const bool day = has(auth::perm::kViewDayTreasury);
          const bool expected = has(auth::perm::kViewOwnExpectedCash);
          const bool sales = has(auth::perm::kViewOwnSessionSales);
          if (!day) require_own_drawer(app, window, caller, scope);
          const auto report = cash::cash_report_dispatch(
              *managed_db(app), {scope.registerId, scope.businessDate, scope.shiftId, scope.sessionId});
          return cash::treasury_summary_of(report, sales, expected, day);
        },
        arg::app, arg::window, arg::treasury_scope, arg::Text{"authToken"});
}

}  // namespace kr::app
