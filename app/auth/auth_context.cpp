#include "app/auth/auth_context.h"

#include "app/command/arg_kinds.h"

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

}  // namespace kr::app
