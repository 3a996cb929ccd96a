#pragma once
// The session check of every command that acts for a person. The token is
// trusted for the account id only: name, role, permissions and the active
// flag are read from the database at every call. The open-mode token stands
// for no account and is valid only while the sign-in mode is "open".
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/auth/auth_state.h"
#include "db/auth/crypto_text.h"

namespace kr::auth {

inline constexpr std::string_view kOpenModeCallerId = "standard-cashier";
inline constexpr std::string_view kOpenModeCallerName = "Caissier Standard";

struct SessionUser {
  std::string id;
  std::string name;
  std::string role;
  nlohmann::json permissions;  // null when none
};

// An account that still opens with the installation's default code may do
// nothing but choose its own.
inline constexpr std::string_view kChooseNewPasskey = "Choisissez d'abord un nouveau code d'accès";

enum class SessionUse { Any, OwnPasskeyChange };

// Refusals: the signing secret's texts, "Session expirée ou invalide" (also
// for a session that a change of the account's code or rights ended),
// "Session ouverte désactivée", "Utilisateur inactif ou introuvable",
// kChooseNewPasskey (unless `use` is the caller's own change of code), and
// the database's texts.
SessionUser require_session_user(AuthState& app, std::string_view token, SessionUse use = SessionUse::Any);

// The keyed digest by which the session that made a change is remembered.
std::string session_digest(const Bytes& secret, std::string_view token);

inline bool is_manager(const SessionUser& u) { return u.role == "manager"; }

}  // namespace kr::auth
