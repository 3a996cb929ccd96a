#pragma once
// What the sign-in commands need of the application for one call: the
// managed database handle and the sources of the signing secret. The set-up
// sequence registers an `AuthSources` (the machine sealer, the shop link's
// secret, the data folder); without one, the machine sealer, no shop link
// and the built-in seed list are used.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <memory>
#include <optional>
#include <string>

#include "app/command/app_handle.h"
#include "db/auth/auth_state.h"
#include "db/auth/session_check.h"
#include "db/secrets/secret_sealer.h"
#include "db/users/user_records.h"

namespace kr::app {

struct AuthSources {
  const secrets::SecretSealer* sealer = &secrets::machine_sealer();
  std::function<std::optional<std::string>()> shop_link_secret = [] { return std::optional<std::string>(); };
  std::function<std::optional<std::string>()> auth_secret_env = auth::read_auth_secret_env;
  std::filesystem::path data_dir;
};

// Holds the handles for the whole call.
class AuthCall {
 public:
  explicit AuthCall(const App& app);
  auth::AuthState& state() { return state_; }
  db::DbState& db() { return *db_; }

 private:
  std::shared_ptr<db::DbState> db_;
  std::shared_ptr<AuthSources> sources_;
  auth::AuthState state_;
};

// The account a passkey typed in the window `window` opens, through the
// windows' sign-in limiter. Every command that takes a code from a window
// comes here, so they share one count; it is kept for the till the label
// names, whatever its spelling ("till-2", "till-02" and "till-+2" are one
// till).
users::UserWithHash window_sign_in(App& app, AuthCall& call, std::string_view window, std::string_view passkey);
// The key of that count for the window `window`.
std::string window_sign_in_key(std::string_view window);

// The caller's session when it holds one of `rights` (a manager holds them
// all); else `refusal`. The session check's refusals come first.
auth::SessionUser require_any_right(const App& app, std::string_view token,
                                    std::initializer_list<std::string_view> rights, std::string_view refusal);

}  // namespace kr::app
