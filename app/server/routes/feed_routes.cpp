// The two event feeds: GET /events (pages of domain events) and GET /ws (the
// push feed; its session lives in the server, see ws_feed.h).
#include "app/command/arg_kinds.h"
#include "app/server/auth_layer.h"
#include "app/server/query_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/ws_feed.h"
#include "db/auth/session_token.h"
#include "db/events/domain_events.h"
#include "db/sync/feed_privacy.h"
#include "db/sync/journal_reads.h"

namespace kr::app::server {
namespace {

LanResponse events_handler(const LanServerState& state, LanRequest& req) {
  QueryReader q(req.query);
  const auto after = q.i64("after").value_or(0);
  const auto limit = q.i64("limit").value_or(250);
  // With the database the cursors count in: a PC that moved into PostgreSQL
  // or joined another PC's shop counts its events afresh there, and a phone
  // following it by cursor must know to start again.
  auto [journal, events] = db::domain_events_page_dispatch(*managed_db(*state.app), after, limit);
  std::string out = "[";
  bool first = true;
  for (const auto& e : events) {
    if (!db::feed_event_shown(e.domain, e.action)) continue;
    if (!first) out += ',';
    first = false;
    out += db::domain_event_json(e);
  }
  out += ']';
  LanResponse reply = json_reply(std::move(out));
  if (!journal.empty()) reply.headers.emplace_back("x-kr-sync-journal", journal);
  // A full page may list fewer events than it read, or none (the events a
  // phone is not shown are left out): it names where the next page starts,
  // so that a follower does not take it for the feed's end.
  if (!events.empty() && static_cast<std::int64_t>(events.size()) >= db::clamp_domain_event_limit(limit))
    reply.headers.emplace_back("x-kr-events-next", std::to_string(events.back().cursor));
  return reply;
}

bool header_has_token(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  std::string_view v = *value;
  while (!v.empty()) {
    auto comma = v.find(',');
    auto part = v.substr(0, comma);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (part.size() == token.size()) {
      bool same = true;
      for (std::size_t i = 0; i < part.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(part[i])) == token[i];
      if (same) return true;
    }
    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
  }
  return false;
}

struct WsQuery {
  std::optional<std::string> token;
  std::optional<std::int64_t> cursor;
};

// Read as a record is: pairs in their order, the first repeated key or bad
// cursor ends the reading; names other than the two keys are skipped.
WsQuery read_ws_query(std::string_view query) {
  WsQuery out;
  const QueryReader reader(query);
  for (const auto& [key, value] : reader.pairs()) {
    if (key == "token") {
      if (out.token) refuse(400, "Failed to deserialize query string: duplicate field `token`");
      out.token = value;
    } else if (key == "cursor") {
      if (out.cursor) refuse(400, "Failed to deserialize query string: duplicate field `cursor`");
      out.cursor = query_i64(value, "cursor: ");
    }
  }
  return out;
}

}  // namespace

std::variant<LanResponse, WsStart> ws_check(const LanServerState& state, const LanRequest& req) {
  try {
    const WsQuery q = read_ws_query(req.query);
    const std::string token = q.token.value_or("");
    const std::int64_t cursor = q.cursor.value_or(0);
    if (req.method != "GET") return text_reply(405, "Request method must be `GET`");
    if (!header_has_token(req.header("connection"), "upgrade"))
      return text_reply(400, "Connection header did not include 'upgrade'");
    if (!header_has_token(req.header("upgrade"), "websocket"))
      return text_reply(400, "`Upgrade` header did not include 'websocket'");
    if (req.header("sec-websocket-version") != std::optional<std::string_view>("13"))
      return text_reply(400, "`Sec-WebSocket-Version` header did not include '13'");
    if (!req.header("sec-websocket-key")) return text_reply(400, "`Sec-WebSocket-Key` header missing");
    WsStart start{token, is_device_token(token), cursor > 0 ? cursor : 0};
    if (start.phone) {
      auto outcome = authenticate_device(state, token, std::nullopt);
      if (auto* refusal = std::get_if<LanResponse>(&outcome)) return std::move(*refusal);
    } else {
      // The stored account decides, as on every other route: a token of a
      // deactivated user opens no feed.
      auto outcome = authenticate_user_token(state, "Bearer " + token);
      if (std::holds_alternative<LanResponse>(outcome)) return text_reply(401, "Invalid token");
    }
    return start;
  } catch (const LanRefusal& r) {
    return r.response;
  }
}

std::string rows_changed_frame(std::int64_t rev) {
  return nlohmann::json{{"rev", rev}, {"type", "rows.changed"}}.dump();
}

std::string domain_changed_frame(const db::DomainEvent& e) {
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  // nlohmann's object keeps its keys sorted: the frame's keys come out in
  // alphabetical order, as clients expect.
  return nlohmann::json{{"type", "domain.changed"}, {"cursor", e.cursor},       {"domain", e.domain},
                        {"action", e.action},       {"entityId", opt(e.entity_id)}, {"actorId", opt(e.actor_id)},
                        {"occurredAt", e.occurred_at}}
      // Bytes that are no UTF-8 in a stored event are replaced: the frame is
      // written on the server's I/O thread, where a writer's failure would
      // end the program.
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void register_feed_routes(Router& r) {
  r.get("/events", Group::Protected, events_handler);
  // Answered by the server's WebSocket path; a plain GET still gets the
  // handshake refusals through this handler.
  r.add({"GET", "/ws", Group::Open,
         [](const LanServerState& s, LanRequest& req) {
           auto out = ws_check(s, req);
           if (auto* refusal = std::get_if<LanResponse>(&out)) return std::move(*refusal);
           return text_reply(426, "WebSocket request couldn't be upgraded since no upgrade state was present");
         },
         true});
}

}  // namespace kr::app::server
