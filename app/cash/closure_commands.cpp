#include "app/cash/closure_commands.h"

#include "app/auth/auth_context.h"
#include "app/cash/cash_args.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/cash/business_day.h"
#include "db/cash/day_closure.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/util/ids.h"

namespace kr::app {

namespace {

inline constexpr Reply<std::optional<cash::DayClosure>> reply_opt_day_closure{
    "reply_day_closure_opt", &write_record_reply<std::optional<cash::DayClosure>>};
inline constexpr Reply<cash::ClosureDraft> reply_closure_draft{"reply_closure_draft",
                                                               &write_record_reply<cash::ClosureDraft>};

auth::SessionUser permitted(App& app, const std::string& token, std::string_view permission, const char* refusal) {
  AuthCall call(app);
  auto caller = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(caller.role, caller.permissions, permission)) fail(refusal);
  return caller;
}

}  // namespace

void add_closure_commands(CommandTable& t) {
  t.add("closure_get", "cash", Mode::Sync, reply_opt_day_closure,
        [](App& app, const std::string& day, const std::string& token) {
          permitted(app, token, auth::perm::kViewDayTreasury, "Accès à la clôture du jour refusé");
          return cash::closure_read(*managed_db(app), day);
        },
        arg::app, arg::Text{"businessDate"}, arg::Text{"authToken"});
  t.add("closure_draft_get", "cash", Mode::Sync, reply_closure_draft,
        [](App& app, const std::string& day, const std::string& token) {
          permitted(app, token, auth::perm::kViewDayTreasury, "Accès à la réconciliation du jour refusé");
          return cash::closure_draft_read(*managed_db(app), day);
        },
        arg::app, arg::Text{"businessDate"}, arg::Text{"authToken"});
  t.add("closure_finalize", "cash", Mode::Sync, reply_day_closure,
        [](App& app, const std::string& closure_id, const std::string& day, const std::string& note,
           std::vector<cash::ClosureRegisterInput> registers, const std::string& token) {
          const auto caller =
              permitted(app, token, auth::perm::kCloseDay, "Seul un responsable peut finaliser la journée");
          auto db = managed_db(app);
          // A retried closure answers the stored one; a new one closes only a
          // day the core sees as current or still open.
          if (!cash::closure_read(*db, day)) cash::require_closable_day(*db, day);
          auto closure = cash::day_closure_finalize(
              *db, {closure_id, day, now_timestamp_text(), caller.id, caller.name, note, std::move(registers)});
          // Committed (or already there): the event's failure is only logged.
          db::record_domain_event_after_commit(*db, {db::event_kind::kClosureFinalized, closure_id, caller.id});
          return closure;
        },
        arg::app, arg::Text{"closureId"}, arg::Text{"businessDate"}, arg::Text{"note"}, arg::closure_registers,
        arg::Text{"authToken"});
}

}  // namespace kr::app
