#include "app/auth/auth_context.h"

#include "app/command/arg_kinds.h"
#include "db/auth/permissions.h"
#include "db/error.h"

namespace kr::app {
namespace {

std::shared_ptr<AuthSources> sources_of(const App& app) {
  if (auto s = app.try_state<AuthSources>()) return s;
  return std::make_shared<AuthSources>();
}

}  // namespace

AuthCall::AuthCall(const App& app)
    : db_(managed_db(app)),
      sources_(sources_of(app)),
      state_{*db_, *sources_->sealer, sources_->shop_link_secret, sources_->auth_secret_env, sources_->data_dir} {}

auth::SessionUser require_any_right(const App& app, std::string_view token,
                                    std::initializer_list<std::string_view> rights, std::string_view refusal) {
  AuthCall call(app);
  auth::SessionUser caller = auth::require_session_user(call.state(), token);
  for (auto right : rights)
    if (auth::has_permission(caller.role, caller.permissions, right)) return caller;
  fail(std::string(refusal));
}

}  // namespace kr::app
