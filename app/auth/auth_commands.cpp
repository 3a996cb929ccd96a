/*
 * Registers the commands for sign-in, accounts, settings, document reading, POS options and the
 * store profile. A row joins a command name and mode to a reply writer, a handler and the
 * descriptors of the handler's arguments. Handlers that need the database open an AuthCall for
 * that one call and pass its state or connection to the functions that do the work. Some rows
 * check the session and rights here, while others hand the token on with the request. The
 * users_update row also shares its failure counts with window sign-in.
 */
#include "app/auth/auth_commands.h"

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/document_scan/scan_transport.h"
#include "db/auth/permissions.h"
#include "db/auth/auth_mode.h"
#include "db/auth/session_check.h"
#include "db/auth/session_commands.h"
#include "db/auth/sign_in.h"
#include "db/auth/lan_sign_ins.h"
#include "db/auth/sign_in_limiter.h"
#include "db/error.h"
#include "db/json/found.h"
#include "db/document_scan/scan_settings.h"
#include "db/events/record_after_commit.h"
#include "db/pos_options/pos_options.h"
#include "db/profile_commands/store_profile_save.h"
#include "db/settings_access/settings_commands.h"
#include "db/users/seed_users.h"
#include "db/users/user_accounts.h"
#include "db/users/user_rows.h"

namespace kr::app {
namespace {

// These writers give each result type one plain function that turns it into reply text, so that
// its address can be stored in a Reply constant.
std::string write_auth_session(const users::AuthSession& s) { return write_json(users::auth_session_json(s)); }
std::string write_user(const users::User& u) { return write_json(users::user_json(u)); }
std::string write_users(const std::vector<users::User>& l) { return write_json(users::users_json(l)); }
std::string write_pos_options(const pos::PosOptions& o) { return write_json(pos::pos_options_json(o)); }
std::string write_scan_view(const kr::scan::ScanSettingsView& v) { return write_json(kr::scan::scan_settings_view_json(v)); }
std::string write_scan_reply(const scan::ScanReply& r) { return scan::scan_reply_json(r); }
std::string write_settings_save(const settings::SettingsSaveReply& r) { return settings::settings_save_reply_json(r); }

// The type in angle brackets is the one the writer takes, and a row must name the constant that
// fits what its handler returns.
inline constexpr Reply<users::AuthSession> reply_auth_session{"reply_auth_session", &write_auth_session};
inline constexpr Reply<users::User> reply_user{"reply_user", &write_user};
inline constexpr Reply<std::vector<users::User>> reply_users{"reply_users", &write_users};
inline constexpr Reply<pos::PosOptions> reply_pos_options{"reply_pos_options", &write_pos_options};
inline constexpr Reply<kr::scan::ScanSettingsView> reply_scan_settings{"reply_scan_settings", &write_scan_view};
inline constexpr Reply<scan::ScanReply> reply_scan{"reply_scan", &write_scan_reply};
inline constexpr Reply<settings::SettingsSaveReply> reply_settings_save{"reply_settings_save", &write_settings_save};

// Readers of this shape are passed to arg::Record, so a handler receives a typed value and not raw
// JSON.
users::UserUpsert read_upsert(const nlohmann::json& v) { return users::read_user_upsert(v); }
users::UserPatch read_patch(const nlohmann::json& v) { return users::read_user_patch(v); }
scan::Target read_scan_target(const nlohmann::json& v) {
  // Tested first so that a wrong type gets this message and not the JSON library's own type error.
  if (!v.is_string()) fail("expected \"chat\", \"test\" or \"models\"");
  return scan::parse_target(v.get<std::string>());
}
// A photo's request body is read where the call holds it (valid for the
// call), never copied: it can be tens of megabytes.
std::string_view read_text_in_place(const nlohmann::json& v) {
  if (!v.is_string()) fail(kr::json::type_message(v, "a string"));
  // The view points at the string inside v. Code that keeps the body beyond the call has to copy
  // it.
  return v.get_ref<const std::string&>();
}
pos::PosOptions read_pos_options(const nlohmann::json& v) { return pos::pos_options_from_json(v); }

void add_session_rows(CommandTable& t) {
  // Off the one-at-a-time lane: the hash check takes a tenth of a second,
  // and guesses must not hold up the tills.
  t.add("auth_login", "users", Mode::Async, reply_auth_session,
        [](App& app, const std::string& window, const std::string& passkey) {
          // Held in a variable because both steps below use its state. Rows with a single step
          // build a temporary AuthCall, which lives until the whole return expression has been
          // evaluated.
          AuthCall call(app);
          // window_sign_in() runs first, as the inner call. If it throws, no session is made.
          return auth::session_of_sign_in(call.state(), window_sign_in(app, call, window, passkey));
        },
        arg::app, arg::window, arg::Text{"passkey"});
  t.add("auth_get_mode", "users", Mode::Sync, reply_string,
        [](App& app) { return auth::handle_auth_get_mode(AuthCall(app).db()); }, arg::app);
  // The token may be absent and is passed on as it came, so the handler decides what that means.
  t.add("auth_set_mode", "users", Mode::Sync, reply_string,
        [](App& app, const std::string& mode, const std::optional<std::string>& token) {
          return auth::handle_auth_set_mode(AuthCall(app).state(), mode, token);
        },
        arg::app, arg::Text{"mode"}, arg::OptText{"authToken"});
  t.add("auth_open_session", "users", Mode::Sync, reply_auth_session,
        [](App& app) { return auth::handle_auth_open_session(AuthCall(app).state()); }, arg::app);
  t.add("auth_restore_session", "users", Mode::Sync, reply_auth_session,
        [](App& app, const std::string& token) { return auth::handle_auth_restore_session(AuthCall(app).state(), token); },
        arg::app, arg::Text{"authToken"});
  t.add("auth_is_new_installation", "users", Mode::Sync, reply_bool,
        [](App& app) { return users::handle_auth_is_new_installation(AuthCall(app).state()); }, arg::app);
}

// Listing, creating and deleting pass the token straight on. Updating looks at the session first,
// because some changes of code have to be counted.
void add_user_rows(CommandTable& t) {
  t.add("users_list", "users", Mode::Async, reply_users,
        [](App& app, const std::optional<std::string>& token) { return users::users_list_command(AuthCall(app).state(), token); },
        arg::app, arg::OptText{"authToken"});
  t.add("users_create", "users", Mode::Sync, reply_user,
        [](App& app, const users::UserUpsert& user, const std::string& token,
           const std::optional<std::string>& request_id) {
          return users::users_create_command(AuthCall(app).state(), user, token, request_id);
        },
        arg::app, arg::Record{"user", &read_upsert}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("users_update", "users", Mode::Sync, reply_user,
        [](App& app, const std::string& window, const std::string& id, const users::UserPatch& patch,
           const std::string& token) {
          AuthCall call(app);
          // A cashier's own new code that is taken is someone's, and one that
          // goes through tells that it was no one's: each answer is a guess,
          // counted with the window's wrong sign-ins and the person's, as the
          // LAN counts them. A manager is told whose code it is anyway,
          // unless the session is the first code's choice of an account
          // still on the installation's public code, which anyone may have
          // typed: a taken code counts there too.
          std::optional<auth::SessionUser> who;
          // Stays false when the account has no passkey state, so only a state that says so marks
          // a first choice.
          bool first_code = false;
          // A patch that leaves the code alone, such as a change of name, leaves who empty and
          // goes down the uncounted path.
          if (patch.passkey) {
            try {
              // OwnPasskeyChange names the purpose of this check. The user found here, not the id
              // in the request, is the person the counts are kept for.
              who = auth::require_session_user(call.state(), token, auth::SessionUse::OwnPasskeyChange);
              if (auto state = users::passkey_state_of(call.db(), who->id)) first_code = state->second;
            } catch (const Error&) {
              // the change itself gives the session's refusal
            }
          }
          // Uncounted: no new code, a refused session, or a manager past the first code. Counted:
          // a cashier who sends a new code, and a manager whose first_code is true.
          if (!who || (auth::is_manager(*who) && !first_code))
            return users::users_update_command(call.state(), id, patch, token);
          // Two keys, so that moving to another window does not shed the person's count, nor
          // changing person the window's. The prefixes keep them apart: a user with id "7" counts
          // under "own-code:7".
          const std::vector<std::string> keys{window_sign_in_key(window), "own-code:" + who->id};
          // The same two state objects that window_sign_in() uses, so wrong sign-ins and guesses
          // made here add up.
          auto windows = app.state_or_make<auth::WindowSignIns>();
          auto budgets = app.state_or_make<auth::LanSignIns>();
          // Has to come before the update, whose answer is itself what a guess is after. Checked
          // later, a paused caller would already have learned it.
          budgets->refuse_if_paused(who->id, keys, windows.get());
          try {
            // Reached only when the update went through. A refused update jumps to the catch
            // below, so one attempt is not counted in both places.
            users::User changed = users::users_update_command(call.state(), id, patch, token);
            // The first code chosen ends the choice: it tells nothing more.
            if (!first_code) budgets->count_failure(who->id, keys, windows.get());
            return changed;
          } catch (const Error& e) {
            // Other refusals say nothing about someone else's code and use up no budget. The case
            // is recognised by its text, so the update must throw exactly kOwnCodeTaken for it to
            // be counted.
            if (e.text() == users::kOwnCodeTaken) budgets->count_failure(who->id, keys, windows.get());
            // Rethrows the same exception, so the window sees the refusal unchanged by the
            // counting.
            throw;
          }
        },
        arg::app, arg::window, arg::Text{"id"}, arg::Record{"patch", &read_patch}, arg::Text{"authToken"});
  // The handler returns nothing, hence reply_unit.
  t.add("users_delete", "users", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& token) {
          users::users_delete_command(AuthCall(app).state(), id, token);
        },
        arg::app, arg::Text{"id"}, arg::Text{"authToken"});
}

void add_settings_rows(CommandTable& t) {
  t.add("settings_get", "users", Mode::Async, reply_profile_value,
        [](App& app, const std::string& key) { return settings::handle_settings_get(AuthCall(app).db(), key); },
        arg::app, arg::Text{"key"});
  // The value arrives as raw JSON because its shape depends on the key, and it is passed on
  // unread.
  t.add("settings_save", "users", Mode::Sync, reply_settings_save,
        [](App& app, const std::string& key, const nlohmann::json& value, const std::optional<std::string>& token) {
          return settings::handle_settings_save(AuthCall(app).state(), key, value, token);
        },
        arg::app, arg::Text{"key"}, arg::Json{"value"}, arg::OptText{"authToken"});
  // The reading service's key never comes back: a window learns whether one
  // is set.
  t.add("document_scan_settings_get", "users", Mode::Async, reply_scan_settings,
        [](App& app, const std::optional<std::string>& token) {
          AuthCall call(app);
          // The token is optional in the row, so its absence is refused here, before it is
          // dereferenced.
          if (!token) fail("Authentification requise");
          // The returned user is not needed: a valid session is enough to read this view, whatever
          // the role.
          auth::require_session_user(call.state(), *token);
          return kr::scan::scan_settings_view(call.state());
        },
        arg::app, arg::OptText{"authToken"});
  t.add("document_scan_settings_save", "users", Mode::Sync, reply_scan_settings,
        [](App& app, const nlohmann::json& api_key, const std::optional<std::string>& model,
           const std::optional<std::string>& token) {
          // Taken as raw JSON to tell three cases apart: null passes on no key, a string passes on
          // its text, and anything else, such as 5, is refused.
          if (!api_key.is_null() && !api_key.is_string()) fail("Clé de lecture invalide");
          std::optional<std::string> key;
          if (api_key.is_string()) key = api_key.get<std::string>();
          return kr::scan::save_scan_settings(AuthCall(app).state(), key, model, token);
        },
        arg::app, arg::Json{"apiKey"}, arg::OptText{"model"}, arg::OptText{"authToken"});
  // The page's requests to the reading service go through here: the core
  // adds the sealed key, the page gets status and body back.
  t.add("document_scan_send", "purchases", Mode::Async, reply_scan,
        [](App& app, const std::string& request_id, scan::Target target, std::string_view body,
           const std::optional<std::string>& api_key, const std::optional<std::string>& token) {
          AuthCall call(app);
          if (!token) fail("Authentification requise");
          auth::SessionUser caller = auth::require_session_user(call.state(), *token);
          // The checks run from general to special: a session, then the right to view purchases,
          // then the manager role if a key was typed in. Nothing is sent before all of them pass.
          if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewPurchases))
            fail("Lecture de documents refusée");
          if (api_key && !auth::is_manager(caller)) fail("Seul un responsable peut tester une clé");
          // A key typed in the form tests it; in the automatic mode the test
          // first asks the model list, which a shop without a saved key is
          // refused otherwise (the key does not go with the list).
          if (api_key && target == scan::Target::Chat) fail("Seul le test de clé accepte une clé");
          // The body is still a view into the call's arguments, so the request has to be finished
          // with it when this returns.
          return scan::send_scan_request(call.state(), scan::ScanSend{request_id, target, body, api_key});
        },
        arg::app, arg::Text{"requestId"}, arg::Record{"target", &read_scan_target}, arg::Record{"body", &read_text_in_place},
        arg::OptText{"apiKey"}, arg::OptText{"authToken"});
  // The request id is what links this row to document_scan_send. The send is Async, off the
  // one-at-a-time lane, so a cancel can be handled while it is still waiting.
  t.add("document_scan_cancel", "purchases", Mode::Sync, reply_bool,
        [](App& app, const std::string& request_id, const std::optional<std::string>& token) {
          if (!token) fail("Authentification requise");
          auth::require_session_user(AuthCall(app).state(), *token);
          return scan::cancel_scan_request(request_id);
        },
        arg::app, arg::Text{"requestId"}, arg::OptText{"authToken"});
  t.add("pos_options_get", "users", Mode::Async, reply_pos_options,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          // Throws on a bad session, so the options are not read for it.
          auth::require_session_user(call.state(), token);
          return pos::pos_options_read(call.db());
        },
        arg::app, arg::Text{"authToken"});
  t.add("pos_options_save", "users", Mode::Sync, reply_pos_options,
        [](App& app, const pos::PosOptions& options, const std::string& token) {
          AuthCall call(app);
          // The caller is kept for two uses: the role check below and the id recorded with the
          // event.
          auth::SessionUser caller = auth::require_session_user(call.state(), token);
          if (!auth::is_manager(caller)) fail("Seul un responsable peut modifier les options de vente");
          // Written before anything is announced. If this throws, no window is told and no event
          // is recorded.
          pos::pos_options_write(call.db(), options);
          try {
            // The payload is the JSON text null: the event carries no options, only the news that
            // something changed.
            app.events().emit("inventory-update", "null");
          } catch (...) {
            // Windows re-read on their own; a lost event is not the save's failure.
          }
          db::record_domain_event_after_commit(call.db(), {db::event_kind::kPosOptionsChanged, std::nullopt, caller.id});
          // Replies with the options as they were received, without reading them back.
          return options;
        },
        arg::app, arg::Record{"options", &read_pos_options}, arg::Text{"authToken"});
  t.add("profile_get_active", "users", Mode::Sync, reply_profile_value,
        [](App& app) { return profile::handle_profile_get_active(AuthCall(app).db()); }, arg::app);
  // This handler takes no parameters, so the row lists no descriptors. In the other rows they
  // follow the handler's parameters one for one, in the same order.
  t.add("profile_get_release", "users", Mode::Sync, reply_profile_value,
        []() { return profile::load_release_manifest(); });
  t.add("profile_save_active", "users", Mode::Sync, reply_profile_value,
        [](App& app, const nlohmann::json& profile, const std::string& token) {
          return profile::profile_save_active_command(AuthCall(app).state(), profile, token);
        },
        arg::app, arg::Json{"profile"}, arg::Text{"authToken"});
}

}  // namespace

// A new row belongs in one of these three groups. A new group takes effect only once it is called
// here.
void add_auth_commands(CommandTable& table) {
  add_session_rows(table);
  add_user_rows(table);
  add_settings_rows(table);
}

}  // namespace kr::app
