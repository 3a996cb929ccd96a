/*
 * Turns a request's bearer token into an AuthContext or a refusal reply. authenticate_request
 * picks the path by the token's prefix: a device token goes through the phone's row and then the
 * phone route list, any other through signature and account checks. Two scopes alter those checks
 * on the thread that opens them: DeferredWrites collects the last-seen write, and CallerGuess lets
 * a remembered answer stand in while the account's row is read again. The remembered callers are
 * shared between threads under one mutex.
 */
#include "app/server/auth_layer.h"

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/auth/auth_context.h"
#include "app/command/arg_kinds.h"
#include "app/server/router.h"
#include "app/server/rfc3339.h"
#include "app/server/verified_tokens.h"
#include "db/auth/session_check.h"
#include "db/auth/session_token.h"
#include "db/auth/signing_secret.h"
#include "db/auth/verified_session.h"
#include "db/error.h"
#include "db/phone/phone_devices.h"
#include "db/read/reader.h"
#include "db/util/clock.h"
#include "db/util/ids.h"

namespace kr::app::server {
namespace {

std::string_view trim_ascii(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool iequal_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct PhoneRoute {
  std::string_view method;
  std::string_view path;
};
// A route without a row here answers 403 to phones. The array bound must follow the number of
// rows: too small does not compile, too large leaves an empty row to be matched.
constexpr std::array<PhoneRoute, 28> kPhoneRoutes{{
    {"GET", "/auth/me"},
    {"GET", "/server/info"},
    {"GET", "/events"},
    {"GET", "/price-lists"},
    {"GET", "/shop-view"},
    {"GET", "/products"},
    {"POST", "/products"},
    {"GET", "/products/{x}"},
    {"PATCH", "/products/{x}"},
    {"GET", "/contacts"},
    {"POST", "/contacts"},
    {"GET", "/contacts/{x}"},
    {"POST", "/users"},
    {"PATCH", "/users/{x}"},
    {"DELETE", "/users/{x}"},
    {"GET", "/sync/changes"},
    {"GET", "/sync/snapshot"},
    {"GET", "/sync/catalogue"},
    {"GET", "/sync/reorder-suggestions"},
    {"POST", "/sync/sales"},
    {"POST", "/sync/refunds"},
    {"POST", "/sync/purchase-drafts"},
    {"POST", "/sync/customer-payments"},
    {"POST", "/sync/purchase-drafts/status"},
    {"POST", "/sync/catalogue/pick"},
    {"POST", "/pair/sign-in"},
    {"POST", "/pair/forget"},
    {"POST", "/document-scan"},
}};

// The session check's refusals are the caller's fault (401); anything else
// it throws is a database failure (500).
bool session_refusal(std::string_view text) {
  // Matched on the exact text, so rewording one of these refusals in the session check alone would
  // turn its 401 into a 500.
  return text == "Session expirée ou invalide" || text == "Session ouverte désactivée" ||
         text == "Utilisateur inactif ou introuvable" || text == auth::kChooseNewPasskey;
}

// Null means that no DeferredWrites is open on this thread and the write happens at once.
thread_local std::vector<std::function<void()>>* deferred_writes = nullptr;

// A missing or unreadable mark is due. The age is cut to whole seconds: 119.9 s counts as 119 and
// waits, 120 s is due. A mark ahead of the clock gives a negative age and waits too.
bool needs_touch(const std::optional<std::string>& last_seen) {
  if (!last_seen) return true;
  auto t = parse_rfc3339(*last_seen);
  if (!t) return true;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(kr::now() - *t);
  return age >= kLastSeenRefresh;
}

// The callers last admitted on a guessing read, by handle and token: what
// the account's check answered for them. A guess is only ever a guess: the
// account's row is read again with the request (CallerGuess).
struct AdmittedCaller {
  std::uint64_t db_serial = 0;
  auth::SessionUser user;
};
constexpr std::size_t kMaxAdmittedCallers = 1024;
std::mutex admitted_lock;
std::unordered_map<std::string, AdmittedCaller> admitted;

std::optional<auth::SessionUser> admitted_caller(std::uint64_t db_serial, const std::string& token) {
  std::lock_guard lock(admitted_lock);
  auto it = admitted.find(token);
  // An entry made under another database serial is a miss, so an answer from one database does not
  // admit a caller on another.
  if (it == admitted.end() || it->second.db_serial != db_serial) return std::nullopt;
  return it->second.user;
}

void admit_caller(std::uint64_t db_serial, const std::string& token, const auth::SessionUser& user) {
  std::lock_guard lock(admitted_lock);
  // A new token arriving at 1,024 entries empties the map and leaves itself as the sole entry; a
  // known token is replaced in place. A lost entry costs its caller one full check.
  if (admitted.size() >= kMaxAdmittedCallers && !admitted.contains(token)) admitted.clear();
  admitted.insert_or_assign(token, AdmittedCaller{db_serial, user});
}

void forget_caller(const std::string& token) {
  std::lock_guard lock(admitted_lock);
  admitted.erase(token);
}

// Compares the user fields that authenticate_user_token copies into the AuthContext. A further
// field taken from a guess has to be compared here as well.
bool same_caller(const auth::SessionUser& a, const auth::SessionUser& b) {
  return a.id == b.id && a.name == b.name && a.role == b.role && a.permissions == b.permissions;
}

}  // namespace

// Shared with the callback of the later row check, which holds its own reference and so can write
// confirmed whatever the scope's lifetime.
struct CallerGuess::State {
  bool guessed = false;
  bool confirmed = false;
  std::string token;
};

namespace {
thread_local std::shared_ptr<CallerGuess::State> open_guess;
}  // namespace

CallerGuess::CallerGuess() : state_(std::make_shared<State>()) {
  // A scope opened inside another does not take over: its own state stays unguessed, and its
  // confirmed() is true.
  if (!open_guess) open_guess = state_;
}

CallerGuess::~CallerGuess() {
  if (open_guess == state_) open_guess.reset();
  // A guess the row did not bear out is not made again.
  if (state_->guessed && !state_->confirmed) forget_caller(state_->token);
}

bool CallerGuess::confirmed() const { return !state_->guessed || state_->confirmed; }

DeferredWrites::DeferredWrites(std::vector<std::function<void()>>& writes) { deferred_writes = &writes; }
DeferredWrites::~DeferredWrites() { deferred_writes = nullptr; }

std::optional<std::string> bearer_token(std::string_view value) {
  auto space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  if (!iequal_ascii(value.substr(0, space), "Bearer")) return std::nullopt;
  auto token = trim_ascii(value.substr(space + 1));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

bool is_device_token(std::string_view token) { return token.starts_with(kDeviceTokenPrefix); }

bool phone_route_allowed(std::string_view method, std::string_view path) {
  // Without a '?', find gives npos and substr keeps the whole path.
  path = path.substr(0, path.find('?'));
  auto segs = path_segments(path);
  if (!segs) return false;
  for (const auto& r : kPhoneRoutes) {
    if (r.method != method) continue;
    // Dereferenced unchecked, so each path in kPhoneRoutes must be one that path_segments accepts.
    auto pat = path_segments(r.path);
    if (pat->size() != segs->size()) continue;
    bool ok = true;
    // "/products/42" matches "/products/{x}", while "/products/42/prices" has already dropped out
    // on its segment count.
    for (std::size_t i = 0; i < segs->size() && ok; ++i) ok = (*pat)[i] == "{x}" || (*pat)[i] == (*segs)[i];
    if (ok) return true;
  }
  return false;
}

AuthOutcome authenticate_user_token(const LanServerState& state, std::optional<std::string_view> authorization) {
  auto token = authorization ? bearer_token(*authorization) : std::nullopt;
  if (!token) return text_reply(401, "Missing bearer token");
  try {
    AuthCall call(*state.app);
    // The secret in force now, as the session check reads it: a shop link
    // may change it while the server runs, and the sign-in route issues
    // tokens with the new one.
    const auth::Bytes secret = auth::auth_signing_secret(call.state());
    const std::string trimmed = auth::trim_text(*token);
    std::shared_ptr<const auth::Claims> claims;
    // This inner try covers the token alone. A failure to read the secret above goes to the outer
    // catch, where it is not reported as an invalid token.
    try {
      claims = verified_claims(secret, trimmed);
    } catch (const std::exception&) {
      return text_reply(401, "Invalid token");
    }
    // The account's checks only read: they run beside the writer, so that no
    // request of a phone or another till waits for a sale being written.
    auto user = [&] {
      db::ReaderScope reading;
      auth::AuthState& app = call.state();
      const std::uint64_t serial = app.db.serial();
      // One guess per scope: a second check under the same CallerGuess takes the full path.
      if (open_guess && !open_guess->guessed) {
        if (auto known = admitted_caller(serial, trimmed)) {
          auto state = open_guess;
          const bool asked = auth::check_verified_session_user_later(
              app, secret, trimmed, *claims, [state, expected = *known](std::optional<auth::SessionUser> fresh) {
                state->confirmed = fresh && same_caller(*fresh, expected);
              });
          // The guess is marked once the later check is really queued. Otherwise the full check
          // below runs, and the scope's end has nothing to forget.
          if (asked) {
            open_guess->guessed = true;
            open_guess->token = trimmed;
            return *known;
          }
        }
      }
      auto checked = auth::require_verified_session_user(app, secret, trimmed, *claims);
      // Remembered after the full check has passed, since a refusal leaves by exception before
      // this line.
      if (open_guess) admit_caller(serial, trimmed, checked);
      return checked;
    }();
    return AuthContext{user.id, user.name, user.role, std::nullopt, user.permissions, true, std::nullopt};
  } catch (const Error& e) {
    return text_reply(session_refusal(e.what()) ? 401 : 500, e.what());
  }
}

AuthOutcome authenticate_device(const LanServerState& state, std::string_view token,
                                std::optional<std::string_view> person) {
  try {
    auto db = managed_db(*state.app);
    // The device and its person are read beside the writer (a phone's
    // request never waits for a sale being written); only the occasional
    // last-seen mark writes.
    std::optional<db::ReaderScope> reading(std::in_place);
    auto device = phone::phone_device_lookup(*db, phone::token_digest(token));
    if (!device) return text_reply(401, "device:unknown");
    if (device->removed_at) return text_reply(401, "device:removed");

    std::string_view p = person ? trim_ascii(*person) : std::string_view();
    std::optional<std::string> candidate;
    bool confirmed = false;
    // Chooses whom the phone acts for. No name means the device's own user, unconfirmed. A
    // signed-in person remains the candidate after 43,200 s but is no longer confirmed: 11 hours
    // passes, exactly 12 does not. A named person who is not signed in gives no candidate.
    if (p.empty()) {
      candidate = device->user_id;
    } else if (p == auth::kOpenModeCallerId) {
      candidate = std::string(phone::kOpenModeCandidate);
      confirmed = true;
    } else if (auto signed_in = phone::phone_person_signed_in_at(*db, device->id, p)) {
      candidate = std::string(p);
      auto t = parse_rfc3339(*signed_in);
      confirmed = t && kr::now() - *t < kPersonConfirmedFor;
    }
    // The fallback when there is no candidate or no user is found for it: the device itself, as a
    // cashier with an empty permission set.
    AuthContext ctx{device->id, device->name, "cashier", device->id, nlohmann::json::object(), false, device->user_id};
    if (candidate) {
      if (auto who = phone::phone_device_user(*db, *candidate)) {
        ctx = AuthContext{who->id, who->name, who->role, device->id, who->permissions, confirmed, device->user_id};
      }
    }
    // Ends the reader scope before the mark below, which writes.
    reading.reset();
    if (needs_touch(device->last_seen_at)) {
      // Captures by value because a deferred write runs after this function has returned; the time
      // stored is that of the request, not of the write.
      auto touch = [db, id = device->id, at = now_timestamp_text()] {
        try {
          phone::phone_device_touch(*db, id, at);
        } catch (const std::exception&) {
          // A missed refresh only makes the next request try again.
        }
      };
      if (deferred_writes) deferred_writes->push_back(std::move(touch));
      else touch();
    }
    return ctx;
  } catch (const Error& e) {
    return text_reply(500, e.what());
  }
}

bool token_still_valid(const LanServerState& state, std::string_view token) {
  try {
    std::string header = "Bearer " + std::string(token);
    // A refusal of any status counts as no longer valid, so a database error (500) gives false
    // too.
    auto outcome = is_device_token(token) ? authenticate_device(state, token, std::nullopt)
                                          : authenticate_user_token(state, header);
    return std::holds_alternative<AuthContext>(outcome);
  } catch (const std::exception&) {
    return false;
  }
}

AuthOutcome authenticate_request(const LanServerState& state, const LanRequest& req) {
  auto authorization = req.header("authorization");
  // An unreadable header is treated as absent, which leads to "Missing bearer token".
  if (authorization && !visible_ascii(*authorization)) authorization.reset();
  auto token = authorization ? bearer_token(*authorization) : std::nullopt;
  if (token && is_device_token(*token)) {
    auto person = req.header(kPersonHeader);
    if (person && !visible_ascii(*person)) person.reset();
    auto outcome = authenticate_device(state, *token, person);
    // Checked after the device, so an unknown or removed phone gets its 401 even on a route
    // outside the list.
    if (std::holds_alternative<AuthContext>(outcome) && !phone_route_allowed(req.method, req.path))
      return text_reply(403, "device:not-for-phones");
    return outcome;
  }
  return authenticate_user_token(state, authorization);
}

}  // namespace kr::app::server
