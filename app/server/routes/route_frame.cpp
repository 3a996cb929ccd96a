#include "app/server/routes/route_frame.h"

#include "app/catalog/catalogue_writer.h"
#include "app/command/arg_kinds.h"
#include "db/auth/permissions.h"

namespace kr::app::server {

const AuthContext& identity(const LanRequest& req) {
  if (!req.auth) refuse(500, "Missing request extension: AuthContext");
  return *req.auth;
}

bool is_manager(const AuthContext& who) { return who.role == "manager"; }

void require_manager(const AuthContext& who) {
  if (!is_manager(who)) refuse(403, "Manager role required");
}

void require_flag(const AuthContext& who, std::string_view flag) {
  if (!auth::has_permission(who.role, who.permissions, flag)) refuse(403, "Permission denied: " + std::string(flag));
}

std::shared_ptr<db::DbState> lan_db(const LanServerState& state) {
  return answering(500, [&] { return managed_db(*state.app); });
}

const std::string& path_param(const LanRequest& req, const std::string& name) {
  auto it = req.params.find(name);
  if (it == req.params.end()) refuse(400, "Missing path parameter: " + name);
  return it->second;
}

void announce_inventory_update(const LanServerState& state) { inventory_update(*state.app); }

}  // namespace kr::app::server
