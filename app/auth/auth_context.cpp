/*
 * Gives a command handler its database and secrets for one call, and holds the sign-in and rights
 * checks built on them.
 */
#include "app/auth/auth_context.h"

#include "app/command/arg_kinds.h"
#include "app/tills/till_label.h"
#include "db/auth/lan_sign_ins.h"
#include "db/auth/sign_in.h"
#include "db/auth/sign_in_limiter.h"
#include "db/auth/permissions.h"
#include "db/error.h"

namespace kr::app {
namespace {

// With no sources registered, the caller gets a default set of its own, which is not stored in the
// app.
std::shared_ptr<AuthSources> sources_of(const App& app) {
  if (auto s = app.try_state<AuthSources>()) return s;
  return std::make_shared<AuthSources>();
}

}  // namespace

// state_ is built from the other two members, so the class must declare it after them.
AuthCall::AuthCall(const App& app)
    : db_(managed_db(app)),
      sources_(sources_of(app)),
      state_{*db_, *sources_->sealer, sources_->shop_link_secret, sources_->auth_secret_env, sources_->data_dir} {}

std::string window_sign_in_key(std::string_view window) {
  // A window that parses as a till counts under the till's standard label, others under their own
  // text.
  const auto till = tills::parse_till_label(window);
  return "window:" + (till ? tills::till_label(*till) : std::string(window));
}

users::UserWithHash window_sign_in(App& app, AuthCall& call, std::string_view window, std::string_view passkey) {
  const std::string key = window_sign_in_key(window);
  auto windows = app.state_or_make<auth::WindowSignIns>();
  // Counted per window and against the budget the PC's windows share: a
  // guesser opening window after window, or waiting out each window's quiet
  // quarter hour, spends one budget.
  auto budgets = app.state_or_make<auth::LanSignIns>();
  // The lookup is passed as a function, so the budget code decides whether it runs.
  return budgets->desktop_sign_in(*windows, {key},
                                  [&] { return auth::find_user_by_passkey(call.state(), passkey); });
}

auth::SessionUser require_any_right(const App& app, std::string_view token,
                                    std::initializer_list<std::string_view> rights, std::string_view refusal) {
  AuthCall call(app);
  auth::SessionUser caller = auth::require_session_user(call.state(), token);
  // One matching right is enough; an empty list refuses everyone.
  for (auto right : rights)
    if (auth::has_permission(caller.role, caller.permissions, right)) return caller;
  fail(std::string(refusal));
}

}  // namespace kr::app
