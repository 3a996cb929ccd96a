#pragma once
// Authentication of the protected routes. Two kinds of bearer token:
//  - a paired phone's device token ("krd1." + secret), found by its SHA-256
//    digest; the phone may name the person working on it in x-kr-person;
//  - a user session token, checked by signature and then against the stored
//    account, so a deactivated or demoted user is refused or acts as stored
//    from the next request on (the claims alone would last 12 hours).
// A device token is confined to the phone route list.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/server/lan_types.h"

namespace kr::app::server {

inline constexpr std::string_view kDeviceTokenPrefix = "krd1.";
inline constexpr std::string_view kPersonHeader = "x-kr-person";
inline constexpr auto kLastSeenRefresh = std::chrono::seconds(120);
// A person signed in on a phone counts as confirmed for this long.
inline constexpr auto kPersonConfirmedFor = std::chrono::seconds(43200);

// The token of "Bearer <token>" (scheme word in any case, one space, then
// the token trimmed); none otherwise.
std::optional<std::string> bearer_token(std::string_view authorization);

bool is_device_token(std::string_view token);

// The phone route list: exact upper-case method, path without query, every
// segment non-empty, {x} one segment.
bool phone_route_allowed(std::string_view method, std::string_view path);

using AuthOutcome = std::variant<AuthContext, LanResponse>;

// Session path: 401 "Missing bearer token", 401 "Invalid token", 401 with
// the session check's refusal ("Utilisateur inactif ou introuvable", ...),
// 500 with a database error.
AuthOutcome authenticate_user_token(const LanServerState& state, std::optional<std::string_view> authorization);

// Device path: 401 "device:unknown", 401 "device:removed", 500 with a
// database error. Refreshes last_seen_at at most every 120 s.
AuthOutcome authenticate_device(const LanServerState& state, std::string_view token,
                                std::optional<std::string_view> person);

// While one is open on a thread, the checks of that thread hand what they
// write for their own bookkeeping (a phone's last-seen mark) to `writes`
// instead of writing it: a thread that must not wait for the writer runs
// them elsewhere, before it answers. Scopes do not nest.
class DeferredWrites {
 public:
  explicit DeferredWrites(std::vector<std::function<void()>>& writes);
  ~DeferredWrites();
  DeferredWrites(const DeferredWrites&) = delete;
  DeferredWrites& operator=(const DeferredWrites&) = delete;
};

// While one is open on a thread (a small read on PostgreSQL, inside its one
// read transaction), a session token that passed the account's checks
// before is taken as that check answered, and its account's row is read
// again with the read's own statements, in one round trip with them: the
// caller is never taken on an old word alone. Once the read transaction has
// ended, confirmed() tells whether that row still admits the caller exactly
// as taken; when it does not (the account was deactivated, demoted, its
// sessions ended), the request must be answered again without the guess,
// and the reply made on it thrown away. Only for requests that only read.
class CallerGuess {
 public:
  CallerGuess();
  ~CallerGuess();
  CallerGuess(const CallerGuess&) = delete;
  CallerGuess& operator=(const CallerGuess&) = delete;
  // True when no caller was guessed, or the guess was confirmed.
  bool confirmed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The periodic re-check of a WebSocket: true while the token still admits.
bool token_still_valid(const LanServerState& state, std::string_view token);

// The layer: attaches the AuthContext or answers the refusal.
template <class Next>
LanResponse auth_middleware(const LanServerState& state, LanRequest& req, Next&& next);

// Non-template core of the layer: the context, or the refusal.
AuthOutcome authenticate_request(const LanServerState& state, const LanRequest& req);

template <class Next>
LanResponse auth_middleware(const LanServerState& state, LanRequest& req, Next&& next) {
  auto outcome = authenticate_request(state, req);
  if (auto* refusal = std::get_if<LanResponse>(&outcome)) return std::move(*refusal);
  req.auth = std::move(std::get<AuthContext>(outcome));
  return next(req);
}

}  // namespace kr::app::server
