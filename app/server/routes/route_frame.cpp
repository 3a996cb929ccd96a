/*
 * Turns failed checks and core errors into refusals with an HTTP status. Handlers test the
 * caller's rights here, hold the handle from lan_db while they work, and run operations through
 * answering, which passes a kr::Error to refuse_error. There a recognised database fault takes the
 * status of its kind, whatever the handler proposed.
 */
#include "app/server/routes/route_frame.h"

#include "app/catalog/catalogue_writer.h"
#include "app/command/arg_kinds.h"
#include "app/command/database_fault.h"
#include "db/auth/permissions.h"

namespace kr::app::server {

const AuthContext& identity(const LanRequest& req) {
  if (!req.auth) refuse(500, "Missing request extension: AuthContext");
  return *req.auth;
}

void refuse_error(const Error& e, unsigned status) {
  if (auto kind = database_fault_of(e)) {
    std::string text = database_fault_logged(*kind, "lan", "request", e);
    // No break is needed after the first three cases, because refuse does not return.
    switch (*kind) {
      case DbFaultKind::MissingReference: refuse(404, std::move(text));
      case DbFaultKind::Duplicate: refuse(409, std::move(text));
      case DbFaultKind::Rejected: refuse(400, std::move(text));
      case DbFaultKind::Other: break;
    }
    // A fault of no particular kind is never blamed on the caller: a proposed 400 becomes 500,
    // while a 503 would stay.
    refuse(status >= 500 ? status : 500, std::move(text));
  }
  // The lock of a database that failed earlier: the server's fault.
  if (std::string_view(e.what()) == "Failed to lock db") refuse(status >= 500 ? status : 500, e.what());
  refuse(status, e.what());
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
