/*
 * Rebuilds the whole profile on each save and replaces the stored one in a single write, after the
 * identity check has passed.
 */
#include "db/profile_commands/store_profile_save.h"

#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/seller/seller_identity.h"
#include "db/store_profile/builtin_profile.h"
#include "db/store_profile/store_profile.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"
#include "db/util/merge_json.h"

namespace kr::profile {

nlohmann::json load_release_manifest() { return parse_json_text(db::kBuiltinStoreProfile); }

nlohmann::json handle_profile_get_active(db::DbState& db) { return parse_json_text(db::active_store_profile(db)); }

nlohmann::json prepare_store_profile_save(db::DbState& db, const nlohmann::json& submitted) {
  nlohmann::json copy = load_release_manifest();
  const nlohmann::json editable = copy.value("editableSettings", nlohmann::json::array());
  for (const auto& entry : editable) {
    if (!entry.is_string()) continue;
    const std::string name = entry.get<std::string>();
    // A section missing from the submission falls back to the built-in value, not to the one saved
    // before, so callers must send each editable section they want to keep.
    if (!submitted.is_object() || !submitted.contains(name) || !copy.contains(name)) continue;
    const nlohmann::json& s = submitted[name];
    nlohmann::json& m = copy[name];
    // Two objects are merged; any other pair, such as a list or a null, replaces the built-in
    // value whole.
    if (m.is_object() && s.is_object()) merge_json_objects(m, s);
    else m = s;
  }
  auto version = copy.find("releaseManifestVersion");
  // Set after the loop, so a submitted profileVersion cannot win. A manifest version of 3 gives 3;
  // a missing one, "3" or 3.5 gives 1.
  copy["profileVersion"] = (version != copy.end() && version->is_number_integer()) ? *version : nlohmann::json(1);
  const std::string text = kr::json::json_value_text(copy);
  // Must stay ahead of the write: a refusal here leaves the stored profile as it was.
  seller::seller_identity_check(text);
  db::store_profile_write(db, text, now_timestamp_text());
  return copy;
}

nlohmann::json profile_save_active_command(auth::AuthState& app, const nlohmann::json& profile, std::string_view token) {
  if (!auth::is_manager(auth::require_session_user(app, token)))
    fail("Seul un responsable peut modifier l'identité de l'établissement");
  return prepare_store_profile_save(app.db, profile);
}

}  // namespace kr::profile
