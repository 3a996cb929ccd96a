// What a phone or another till learns of the server it reached: health,
// address and shop id, the store profile and release manifest, the store
// information; and the shop's join envelope while a pairing is open.
#include <filesystem>

#include "app/auth/auth_context.h"
#include "app/server/lan_json.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "app/server/body_reader.h"
#include "app/shop/shop_pairing.h"
#include "db/auth/permissions.h"
#include "db/config/redact.h"
#include "db/manage/ping_database.h"
#include "db/phone/shop_identity.h"
#include "db/profile_commands/store_profile_save.h"
#include "db/settings/app_settings.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::app::server {
namespace {

LanResponse health_handler(const LanServerState& state, LanRequest&) {
  nlohmann::ordered_json out;
  bool connected = false;
  std::string driver = "sqlite", target;
  try {
    auto db = lan_db(state);
    driver = db::target_driver(db->config().target);
    target = db::redact_database_url(db->config().target);
    // Anyone on the network may ask: the file's folder (a person's home, a
    // user name) is none of their business, its name says what is open.
    if (driver == "sqlite") target = std::filesystem::path(target).filename().string();
    db::ping_database(*db);
    connected = true;
  } catch (const std::exception&) {
    // The check failing is the answer: degraded, without the reason.
  }
  out["status"] = connected ? "ok" : "degraded";
  out["driver"] = driver;
  out["connected"] = connected;
  out["database_target"] = target;
  out["server_host"] = state.config.host;
  out["server_port"] = state.config.port;
  // A certificate that clients refuse is the one fault a working server
  // cannot see from its side: said here, as at start.
  if (state.certificate) {
    if (auto problem = certificate_problem(*state.certificate, std::chrono::system_clock::now()))
      out["tls_warning"] = *problem;
  }
  LanResponse r = json_reply(write_json(out));
  if (!connected) r.status = 503;
  return r;
}

LanResponse server_info_handler(const LanServerState& state, LanRequest&) {
  auto db = lan_db(state);
  std::string shop_id;
  try {
    shop_id = phone::phone_shop_id(*db);
  } catch (const std::exception&) {
    // Phones then see no shop id; the rest of the answer still helps them.
  }
  nlohmann::ordered_json out;
  out["lan_ip"] = lan_ip_text();
  out["port"] = state.config.port;
  out["store_name"] = phone::store_display_name(*db, state.config.store_name);
  out["protocol"] = state.config.scheme();
  out["shop_id"] = shop_id;
  return json_reply(write_json(out));
}

LanResponse profile_get_handler(const LanServerState& state, LanRequest&) {
  auto db = lan_db(state);
  return json_reply(write_json(answering(500, [&] { return profile::handle_profile_get_active(*db); })));
}

LanResponse profile_put_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  nlohmann::json body = read_free_json_body(req);
  require_manager(who);
  auto db = lan_db(state);
  return json_reply(write_json(answering(400, [&] { return profile::prepare_store_profile_save(*db, body); })));
}

LanResponse release_handler(const LanServerState&, LanRequest&) {
  return json_reply(write_json(answering(500, [] { return profile::load_release_manifest(); })));
}

LanResponse store_get_handler(const LanServerState& state, LanRequest& req) {
  require_flag(identity(req), auth::perm::kViewStoreInfo);
  auto db = lan_db(state);
  auto stored = answering(500, [&] { return db::app_setting_read(*db, phone::kStoreInfoKey); });
  if (!stored) return json_reply(write_json(nlohmann::json{{"name", state.config.store_name}}));
  // Written through a bounded reader, but read back with the same bound all
  // the same: a setting is text any writer of the settings may have left.
  return json_reply(write_json(answering(500, [&] { return kr::parse_json_text(*stored); })));
}

LanResponse store_put_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  nlohmann::json body = read_free_json_body(req);
  require_manager(who);
  std::string at = now_timestamp_text();
  if (at.ends_with('Z')) at.replace(at.size() - 1, 1, "+00:00");
  const std::string text = write_json(body);
  auto db = lan_db(state);
  answering(500, [&] { db::settings_put(*db, phone::kStoreInfoKey, text, at); });
  return json_reply(text);
}

}  // namespace

void register_server_routes(Router& r) {
  r.get("/server/health", Group::Open, health_handler);
  // A PC joining the shop has no session here: the envelope it fetches
  // opens only with the code shown on this PC's screen.
  r.get("/shop/join", Group::Open, [](const LanServerState&, LanRequest&) {
    if (auto envelope = shop::shop_join_ticket_current()) return json_reply(shop::write_join_envelope(*envelope));
    return empty_reply(404);
  });
  r.get("/server/info", Group::Protected, server_info_handler);
  r.get("/server/profile", Group::Protected, profile_get_handler);
  r.put("/server/profile", Group::Protected, profile_put_handler);
  r.get("/server/profile/release", Group::Protected, release_handler);
  r.get("/store", Group::Protected, store_get_handler);
  r.put("/store", Group::Protected, store_put_handler);
}

}  // namespace kr::app::server
