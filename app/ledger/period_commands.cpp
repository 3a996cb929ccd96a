// Accounting periods from the front end. Reading them takes the right to see
// the reports; opening and finalising one is a manager's, and the actor is
// the session's user.
#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/ledger/ledger_commands.h"
#include "db/auth/permissions.h"
#include "db/error.h"
#include "db/periods/accounting_periods.h"
#include "db/periods/period_operations.h"

namespace kr::app {

namespace {

using namespace periods;

// Registers the accounting period commands, split by two kinds of check. The reads pass
// require_period_reader, which tests the report permission and gives nothing back; opening and
// finalising take the user from session_of, test the role themselves and hand that user's id and
// name to the database call. Neither path uses the shared books gate, so refusals here speak of
// period closing or opening. Getting, opening and finalising a period all answer with the same
// detail reply, so the front end receives one shape from the three.
inline constexpr Reply<std::vector<AccountingPeriod>> reply_accounting_periods{"reply_accounting_periods",
                                                                               &write_accounting_periods_json};
inline constexpr Reply<AccountingPeriodDetail> reply_accounting_period_detail{"reply_accounting_period_detail",
                                                                              &write_accounting_period_detail_json};
inline constexpr Reply<AccountingPeriodAvailability> reply_accounting_period_availability{
    "reply_accounting_period_availability", &write_accounting_period_availability_json};

// Proves only that the token belongs to a session; it grants no right, so each caller must add its
// own permission or role test. The AuthCall ends on return, before any period is read or written,
// and the user is returned by value.
auth::SessionUser session_of(App& app, const std::string& token) {
  AuthCall call(app);
  return auth::require_session_user(call.state(), token);
}

// Returns nothing because the reading commands need no actor. Calling it is enough: a refusal
// leaves the handler before its database line, which is why it has to come first.
void require_period_reader(App& app, const std::string& token) {
  const auto u = session_of(app, token);
  if (!auth::has_permission(u.role, u.permissions, auth::perm::kViewReports))
    fail("Accès aux clôtures comptables refusé");
}

}  // namespace

void add_period_commands(CommandTable& t) {
  t.add("accounting_periods_list", "ledger", Mode::Async, reply_accounting_periods,
        [](App& app, const std::string& token) {
          require_period_reader(app, token);
          return list_accounting_periods(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("accounting_period_get", "ledger", Mode::Sync, reply_accounting_period_detail,
        [](App& app, const std::string& id, const std::string& token) {
          require_period_reader(app, token);
          return load_accounting_period_detail(*managed_db(app), id);
        },
        arg::app, arg::Text{"id"}, arg::Text{"authToken"});
  t.add("accounting_period_availability", "ledger", Mode::Sync, reply_accounting_period_availability,
        [](App& app, const std::string& start, const std::string& end, const std::optional<std::string>& period_id,
           const std::string& token) {
          require_period_reader(app, token);
          // The period id may be absent and is passed on as an optional, so "no period named"
          // stays distinct from an empty id.
          return check_accounting_period_availability(*managed_db(app), start, end, period_id);
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::OptText{"periodId"}, arg::Text{"authToken"});
  t.add("accounting_period_open", "ledger", Mode::Sync, reply_accounting_period_detail,
        [](App& app, const std::string& name, const std::string& start, const std::string& end,
           const std::string& token) {
          const auto u = session_of(app, token);
          // The role is the whole test here: the report permission is not looked at, and a user
          // who holds it without being a manager is refused.
          if (u.role != "manager") fail("Ouverture de période réservée au responsable");
          return open_accounting_period(*managed_db(app), name, start, end, u.id, u.name);
        },
        arg::app, arg::Text{"name"}, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"authToken"});
  t.add("accounting_period_finalize", "ledger", Mode::Sync, reply_accounting_period_detail,
        [](App& app, const std::string& id, const std::string& note, const std::string& token) {
          const auto u = session_of(app, token);
          if (u.role != "manager") fail("Clôture comptable réservée au responsable");
          // The note sits between two other strings in the argument list, so the descriptors below
          // must keep the order id, note, token; a swap would still compile.
          return finalize_accounting_period(*managed_db(app), id, note, u.id, u.name);
        },
        arg::app, arg::Text{"id"}, arg::Text{"note"}, arg::Text{"authToken"});
}

}  // namespace kr::app
