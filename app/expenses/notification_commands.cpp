// Notices from the front end: a manager posts one, anyone signed in lists
// theirs and marks them read for themselves.
#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/expenses/expense_commands.h"
#include "db/auth/lan_sign_ins.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/expenses/notifications.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {

namespace {

using namespace expenses;

inline constexpr Reply<AppNotification> reply_app_notification{"reply_app_notification",
                                                                &write_app_notification_json};
inline constexpr Reply<std::vector<AppNotification>> reply_app_notifications{"reply_app_notifications",
                                                                              &write_app_notifications_json};

namespace arg_nt {
inline constexpr arg::Record draft{"draft", &read_notification_draft_value};
}

// For commands open to anyone signed in: it checks the session and no right. A command that needs
// more, such as notification_create, tests the role on the result.
auth::SessionUser session_user(App& app, const std::string& token) {
  AuthCall call(app);
  return auth::require_session_user(call.state(), token);
}

// Told to managers while the LAN's sign-ins from new addresses are paused, or
// the budget of wrong codes is still spent after a pause: someone on the
// shop's network has been guessing codes.
std::vector<AppNotification> lan_sign_in_notice(App& app, const auth::SessionUser& caller) {
  // Other roles get an empty list, which leaves their stored notices as the whole answer.
  if (!auth::is_manager(caller)) return {};
  // The sign-in state may not be registered in this app. That is treated like having no pause to
  // report, so listing notices still works.
  auto lan = app.try_state<auth::LanSignIns>();
  if (!lan) return {};
  auto pauses = lan->pauses();
  if (!pauses) return {};
  AppNotification n;
  // The id is built from the start of the pause, so repeated listings during one pause give the
  // same id and a read mark can still match it. A later pause has another start and appears as a
  // new notice.
  n.id = "lan-sign-ins-paused:" + pauses->since;
  n.title = "Connexions réseau suspendues";
  n.message = "Trop de codes faux venus du réseau local : les connexions des appareils qui n'en ont pas ouvert "
              "récemment sont suspendues";
  // With 90 seconds left the sentence ends in " (encore 90 s)."; with none left it ends in a plain
  // full stop.
  n.message += pauses->seconds_left > 0 ? " (encore " + std::to_string(pauses->seconds_left) + " s)." : ".";
  n.message += " Les caisses et les téléphones déjà connectés continuent.";
  n.level = "warning";
  n.created_at = pauses->since;
  n.created_by_name = "Système";
  n.source_kind = "lan-sign-in";
  n.source_id = pauses->since;
  // Built afresh on each listing and not inserted into the database here.
  return {std::move(n)};
}

}  // namespace

void add_notification_commands(CommandTable& t) {
  t.add("notification_create", "expenses", Mode::Sync, reply_app_notification,
        [](App& app, NotificationDraft d, const std::string& token, const std::optional<std::string>& request_id) {
          const auto caller = session_user(app, token);
          if (caller.role != "manager") fail("Création de notification réservée au responsable");
          AppNotification n;
          // This generated id stands only when no usable request id follows.
          n.id = "notification-" + now_unix_text() + "-" + unique_id_suffix();
          // Published again after a lost reply, a draft's notice is the one
          // already stored under its request, not a second one for the team.
          if (request_id && !trim_unicode_white_space(*request_id).empty()) {
            require_id(*request_id);
            n.id = "notification-req-" + *request_id;
            // The lookup comes before the draft is moved from, because the comparison below still
            // needs its fields.
            if (auto stored = app_notification_by_id(*managed_db(app), n.id)) {
              // The same request with different content is refused, since answering with the old
              // notice would hide that the new text was not published. For example, a repeat whose
              // level changed from "info" to "warning" fails. Author and creation time are not
              // compared.
              if (stored->title != d.title || stored->message != d.message || stored->level != d.level ||
                  stored->visible_from != d.visible_from || stored->visible_until != d.visible_until)
                fail("Cet identifiant de notification est déjà utilisé");
              return *stored;
            }
          }
          n.title = std::move(d.title);
          n.message = std::move(d.message);
          n.level = std::move(d.level);
          n.created_at = now_timestamp_text();
          n.visible_from = std::move(d.visible_from);
          n.visible_until = std::move(d.visible_until);
          n.created_by_name = caller.name;
          n.source_kind = "manual";
          // The insert is not told about the request, unlike insert_expense: the lookup above is
          // what turns a repeat into the stored notice.
          insert_app_notification(*managed_db(app), n);
          return n;
        },
        arg::app, arg_nt::draft, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("notification_mark_read", "expenses", Mode::Sync, reply_unit,
        [](App& app, const std::string& notification_id, const std::string& token) {
          // The mark is filed under the session's user, so one person reading a notice does not
          // clear it for colleagues.
          const auto caller = session_user(app, token);
          notification_read_mark(*managed_db(app), notification_id, caller.id);
        },
        arg::app, arg::Text{"notificationId"}, arg::Text{"authToken"});
  t.add("notifications_list", "expenses", Mode::Async, reply_app_notifications,
        [](App& app, const std::string& token) {
          const auto caller = session_user(app, token);
          // The pause notice is handed over beside the database, so stored and live notices come
          // back as one list.
          return notifications_collect(*managed_db(app), caller.id, lan_sign_in_notice(app, caller));
        },
        arg::app, arg::Text{"authToken"});
}

}  // namespace kr::app
