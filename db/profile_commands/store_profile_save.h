#pragma once
// Reading and saving the active store profile. A save starts again from the
// release manifest (the built-in profile) and takes only the sections the
// manifest lists as editable from the submitted document; the seller's
// legal identity must pass its format rules before anything is stored.
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/auth/auth_state.h"

namespace kr::profile {

nlohmann::json load_release_manifest();
nlohmann::json handle_profile_get_active(db::DbState& db);
// Checks no caller; answers the stored profile.
nlohmann::json prepare_store_profile_save(db::DbState& db, const nlohmann::json& submitted);
// The command: a signed-in manager only ("Seul un responsable peut modifier
// l'identité de l'établissement").
nlohmann::json profile_save_active_command(auth::AuthState& app, const nlohmann::json& profile,
                                           std::string_view token);

}  // namespace kr::profile
