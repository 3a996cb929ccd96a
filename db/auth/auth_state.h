#pragma once
// What the sign-in code needs of the application: the database handle, the
// PC's sealer, the sources of the signing secret (environment, shop link)
// and the data folder (for the installation's seed list). The application
// builds one at start; tests build their own with doubles.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "db/secrets/secret_sealer.h"
#include "db/frame/db_state.h"

namespace kr::auth {

// KR_AUTH_SECRET as the process environment holds it now (none when unset).
std::optional<std::string> read_auth_secret_env();

struct AuthState {
  db::DbState& db;
  const secrets::SecretSealer& sealer;
  // The shop link's signing secret (hexadecimal), none when this PC has not
  // joined or hosted a shop. Read anew at every use.
  std::function<std::optional<std::string>()> shop_link_secret = [] { return std::optional<std::string>(); };
  // The raw KR_AUTH_SECRET value, read anew at every use.
  std::function<std::optional<std::string>()> auth_secret_env = read_auth_secret_env;
  // The application data folder; "seed-users.json" is looked for there.
  std::filesystem::path data_dir;
};

}  // namespace kr::auth
