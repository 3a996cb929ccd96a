#pragma once
// The account commands' bodies: creating, changing, deactivating and
// listing accounts, and the caller checks of the desktop commands.
//
// A change is checked whole before anything is written, then written in one
// transaction: a refused patch changes nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/auth/auth_state.h"
#include "db/auth/crypto_text.h"
#include "db/users/user_rows.h"

namespace kr::users {

inline constexpr std::size_t kMinPasskeyChars = 4;

// "manager" or "cashier" after trimming, else "Unknown role: <trimmed>".
std::string normalize_role(std::string_view role);
// "Passkey must be at least 4 characters" (characters, not bytes).
void check_passkey_length(std::string_view passkey);
// Blank → none; else as given, 11 to 3,000,000 bytes starting "data:image/",
// else "La photo doit être une image de moins de 2 Mo".
std::optional<std::string> check_photo(std::string_view photo);

// Permissions are none (null) or an object naming only the known flags,
// each true or false; else "Permissions invalides".
void check_permissions(const nlohmann::json& permissions);

// The new row with its hash and digests (no database access).
NewUserRow build_user_account(const UserUpsert& input, const auth::Bytes& secret);

// "Passkey already used by {name}" when an account other than `except_id`, active or
// not, whose digest another signing secret made (a database brought from another PC)
// holds `passkey`: the digest check cannot see such an account until its holder signs
// in again, and a deactivated one never does. Runs Argon2 checks: call it before the
// writing transaction.
// `label` names the field the code was typed in ("Passkey" or "Badge").
void refuse_passkey_of_earlier_secret(db::DbState& db, const auth::Bytes& secret, std::string_view passkey,
                                      std::string_view except_id = {}, std::string_view label = "Passkey");

// Bodies shared by the desktop commands and the LAN routes (they check no
// caller).
// With a request id (db/requests/write_requests.h), the same account sent
// again by `creator` answers the account it made, as it is now.
User handle_users_create(auth::AuthState& app, const UserUpsert& input,
                         const std::optional<std::string>& request_id = std::nullopt, std::string_view creator = {});

// An account still on the installation's code is made a manager only by a
// change that also gives it a code of its own: that code is printed in every
// manual, and would otherwise sign anyone in as a manager who need only
// choose a code.
inline constexpr std::string_view kInstallationCodeManager =
    "Ce compte utilise encore le code d'installation : donnez-lui un nouveau code avant d'en faire un responsable";

// A person who is not a manager and picks a code or badge that another
// account holds is told so without that account's name: the name with the
// code they just typed would be that person's sign-in.
inline constexpr std::string_view kOwnCodeTaken = "Ce code est déjà pris : choisissez-en un autre.";
inline constexpr std::string_view kOwnBadgeTaken = "Ce badge est déjà pris : choisissez-en un autre.";
// `text` with the holder's name taken out when it is a refusal of a code or
// badge already held; any other text as it is.
std::string own_change_refusal(std::string_view text);
// A change of code, role or rights ends the account's sessions issued
// before it, except `kept_token` (the changing window's own session), and
// its sign-ins on phones, except on `kept_phone` (the phone that changed
// its person's own account).
User handle_users_update(auth::AuthState& app, std::string_view id, const UserPatch& patch,
                         const std::optional<std::string>& kept_token = std::nullopt,
                         const std::optional<std::string>& kept_phone = std::nullopt);
void handle_users_delete(db::DbState& db, std::string_view id);

// The desktop commands: session check, then the caller rules
// ("Manager role required", "users:not-yourself"), then the body.
User users_create_command(auth::AuthState& app, const UserUpsert& input, std::string_view token,
                          const std::optional<std::string>& request_id = std::nullopt);
User users_update_command(auth::AuthState& app, std::string_view id, const UserPatch& patch, std::string_view token);
void users_delete_command(auth::AuthState& app, std::string_view id, std::string_view token);
// Every account, for a signed-in caller ("Authentification requise"
// without a token, the session check's refusals); badge codes are shown to
// a manager's session only.
std::vector<User> users_list_command(auth::AuthState& app, const std::optional<std::string>& token);

}  // namespace kr::users
