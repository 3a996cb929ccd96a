#include "db/phone/shop_identity.h"

#include <nlohmann/json.hpp>

#include "db/auth/crypto_text.h"
#include "db/settings/app_settings.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::phone {
namespace {

std::optional<std::string> stored_shop_id(const std::optional<std::string>& value_json) {
  if (!value_json) return std::nullopt;
  auto v = nlohmann::json::parse(*value_json, nullptr, false);
  if (!v.is_string() || v.get<std::string>().empty()) return std::nullopt;
  return v.get<std::string>();
}

}  // namespace

std::string phone_shop_id(db::DbState& db) {
  // Read and made under one hold of the lock, so two first callers of this
  // process cannot make two ids; on a shop database, under the id's own key
  // too, as a phone's first probe reaches every till at once: two tills that
  // each made one would leave the phones paired through the first holding an
  // id the shop no longer gives.
  return db.transact([](db::Connection& c) {
    if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {std::string(kShopIdKey)});
    auto current = c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"), {kShopIdKey},
                              [](const db::Row& r) { return r.text(0); });
    if (auto id = stored_shop_id(current)) return *id;
    const auth::Bytes bytes = auth::random_bytes(12);
    std::string id = auth::to_lower_hex(bytes);
    db::settings_put(c, kShopIdKey, nlohmann::json(id).dump(), now_timestamp_text());
    return id;
  });
}

std::string store_display_name(db::DbState& db, std::string_view configured) {
  try {
    auto stored = db::app_setting_read(db, kStoreInfoKey);
    if (stored) {
      auto v = nlohmann::json::parse(*stored, nullptr, false);
      if (v.is_object() && v.contains("name") && v["name"].is_string()) {
        auto name = trim_ascii_white_space(v["name"].get_ref<const std::string&>());
        if (!name.empty()) return std::string(name);
      }
    }
  } catch (const std::exception&) {
    // A store name that cannot be read shows the configured one.
  }
  return std::string(configured);
}

}  // namespace kr::phone
