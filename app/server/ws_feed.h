#pragma once
// GET /ws: the push feed of domain events ("domain.changed") and, to phones,
// of change-journal moves ("rows.changed"). The handshake is checked here,
// on the request's pool thread; the session itself runs in the server.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/server/lan_types.h"
#include "db/events/domain_events.h"

namespace kr::app::server {

struct WsStart {
  std::string token;   // kept for the periodic re-check
  bool phone = false;  // a device token: also gets "rows.changed"
  std::int64_t cursor = 0;
};

// The refusals of a request that is not a usable handshake, a bad query or
// a bad token; otherwise what the session needs.
std::variant<LanResponse, WsStart> ws_check(const LanServerState& state, const LanRequest& req);

// The frames, keys in alphabetical order.
std::string rows_changed_frame(std::int64_t rev);
std::string domain_changed_frame(const db::DomainEvent& e);

}  // namespace kr::app::server
