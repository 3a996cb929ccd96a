#include "app/phone/linked_staff_commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/startup/data_folder.h"
#include "db/auth/session_commands.h"
#include "db/auth/session_token.h"
#include "db/auth/sign_in_limiter.h"
#include "db/auth/signing_secret.h"
#include "db/config/atomic_file.h"
#include "db/mirror/linked_staff.h"
#include "db/mirror/mirror_files.h"
#include "db/users/user_records.h"
#include "db/users/user_rows.h"
#include "db/util/utf8.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;

// A local session is opened only for a person whose code this process saw
// proved a moment ago (by the PC, then remembered, or by the linked file
// while the PC is out of reach): a bare user id opens nothing. Each proof
// opens one session.
constexpr std::chrono::seconds kGrantLife{120};

class SessionGrants {
 public:
  void grant(const std::string& user_id) {
    std::lock_guard lock(m_);
    at_[user_id] = std::chrono::steady_clock::now();
  }
  bool take(const std::string& user_id) {
    std::lock_guard lock(m_);
    auto it = at_.find(user_id);
    if (it == at_.end()) return false;
    const bool fresh = std::chrono::steady_clock::now() - it->second <= kGrantLife;
    at_.erase(it);
    return fresh;
  }

 private:
  std::mutex m_;
  std::map<std::string, std::chrono::steady_clock::time_point> at_;
};

// Held by the process's handle, so each running program has its own.
SessionGrants& grants(App& app) { return *app.state_or_make<SessionGrants>(); }

fs::path phone_data_paths() {
  const fs::path file = app_path_resolver() / "pos.sqlite";
  if (!file.has_parent_path()) fail("No data folder");
  return file.parent_path();
}

std::string trimmed(const std::string& code) { return std::string(trim_unicode_white_space(code)); }

std::string write_session(const users::AuthSession& s) { return write_json(users::auth_session_json(s)); }
inline constexpr Reply<users::AuthSession> reply_linked_session{"reply_linked_session", &write_session};

std::string write_opt_id(const std::optional<std::string>& id) { return id ? write_string(*id) : "null"; }
inline constexpr Reply<std::optional<std::string>> reply_opt_id{"reply_opt_id", &write_opt_id};

void remember(App& app, const std::string& user_id, const std::string& code) {
  db::linked_staff_remember(phone_data_paths(), user_id, trimmed(code));
  grants(app).grant(user_id);
}

void forget_code(const std::string& code) { db::linked_staff_forget_code(phone_data_paths(), trimmed(code)); }

// The codes tried while the PC is out of reach, counted as the PC counts
// its sign-ins: the linked file holds the hashes of the PC's own codes, so
// a guess that opens it opens a till's account too. The count and its pause
// are kept in the phone's data folder, or closing and opening the app again
// would give a guesser five more codes each time; only time clears them, as
// on the PC (a code of one's own between guesses would otherwise free the
// next four).
inline const std::string kOfflineKey = "linked-offline";
inline constexpr std::string_view kOfflineTriesName = "linked-offline-tries.json";

class LinkedOfflineSignIns {
 public:
  // Refuses "sign-in:paused:<seconds>" while the count is paused.
  void refuse_if_paused() {
    std::lock_guard lock(m_);
    load();
    const auto now = std::chrono::steady_clock::now();
    const bool had = table_.contains(kOfflineKey);
    auto left = auth::sign_in_limiter_check(table_, kOfflineKey, now);
    if (had != table_.contains(kOfflineKey)) save(now);
    if (left) fail("sign-in:paused:" + std::to_string(*left));
  }
  void count_failure() {
    std::lock_guard lock(m_);
    load();
    const auto now = std::chrono::steady_clock::now();
    auth::sign_in_limiter_record(table_, kOfflineKey, now);
    save(now);
  }

 private:
  using Wall = std::chrono::system_clock;
  static std::int64_t wall_ms(Wall::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  }
  void load() {
    if (loaded_) return;
    loaded_ = true;
    std::ifstream in;
    try {
      in.open(phone_data_paths() / kOfflineTriesName, std::ios::binary);
    } catch (const std::exception&) {
      return;  // no data folder: this run counts alone
    }
    if (!in) return;
    const auto v = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!v.is_object()) return;
    const auto number = [&](const char* k) {
      auto it = v.find(k);
      return it != v.end() && it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t{0};
    };
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t wall_now = wall_ms(Wall::now());
    // A time ahead of the clock (the clock put back) counts from now, and a
    // pause never waits longer than its longest.
    const auto at = [&](std::int64_t ms, std::chrono::seconds most) {
      const std::int64_t most_ms = std::chrono::duration_cast<std::chrono::milliseconds>(most).count();
      const std::int64_t year_ms = std::int64_t{366} * 24 * 60 * 60 * 1000;
      const std::int64_t ahead = ms < wall_now - year_ms ? -year_ms : std::min(ms - wall_now, most_ms);
      return now + std::chrono::milliseconds(ahead);
    };
    auth::SignInFailures e;
    e.failures = static_cast<std::uint32_t>(std::clamp<std::int64_t>(number("failures"), 0, auth::kSignInMaxFailures));
    e.pauses = static_cast<std::uint32_t>(std::clamp<std::int64_t>(number("pauses"), 0, 64));
    e.last_failure = at(number("lastFailure"), std::chrono::seconds{0});
    if (const std::int64_t until = number("pausedUntil"); until > 0)
      e.locked_until = at(until, auth::kSignInLongestPause);
    if (e.failures > 0 || e.pauses > 0) table_[kOfflineKey] = e;
  }
  void save(std::chrono::steady_clock::time_point now) {
    const std::int64_t wall_now = wall_ms(Wall::now());
    const auto wall = [&](std::chrono::steady_clock::time_point t) {
      return wall_now + std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
    };
    try {
      const fs::path file = phone_data_paths() / kOfflineTriesName;
      auto it = table_.find(kOfflineKey);
      if (it == table_.end()) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
      }
      const auth::SignInFailures& e = it->second;
      nlohmann::ordered_json out{{"failures", e.failures},
                                 {"pauses", e.pauses},
                                 {"lastFailure", wall(e.last_failure)},
                                 {"pausedUntil", e.locked_until ? wall(*e.locked_until) : 0}};
      db::write_file_atomically(file, out.dump(), 0600);
    } catch (const std::exception& err) {
      // This run still counts; the next start may not.
      std::cerr << "[phone] the count of codes tried off the link was not kept: " << err.what() << "\n";
    }
  }

  std::mutex m_;
  bool loaded_ = false;
  auth::SignInTable table_;
};

std::optional<std::string> offline(App& app, const std::string& code) {
  auto limiter = app.state_or_make<LinkedOfflineSignIns>();
  limiter->refuse_if_paused();
  auto found = [&]() -> std::optional<std::string> {
    auto id = db::linked_person_for_code(phone_data_paths(), trimmed(code));
    if (!id) return std::nullopt;
    AuthCall call(app);
    for (const users::User& u : users::list_user_rows(call.db()))
      if (u.id == *id && u.active) return id;
    return std::nullopt;
  }();
  if (!found) {
    limiter->count_failure();
    return std::nullopt;
  }
  grants(app).grant(*found);
  return found;
}

users::AuthSession session(App& app, const std::string& user_id) {
  if (!db::mirror_exists(phone_data_paths())) fail("mirror:not-linked");
  AuthCall call(app);
  if (user_id == "open-mode" || user_id == "standard-cashier") {
    // The open mode's own check decides; no code is involved.
    const auto rows = users::list_user_rows(call.db());
    bool real = false;
    for (const auto& u : rows) real = real || (u.id == user_id && u.active);
    if (!real) return auth::handle_auth_open_session(call.state());
  }
  if (!grants(app).take(user_id)) fail("sign-in:wrong");
  const auth::Bytes secret = auth::auth_signing_secret(call.state());
  for (const users::User& u : users::list_user_rows(call.db())) {
    if (u.id != user_id || !u.active) continue;
    const std::int64_t version = call.db().run([&](db::Connection& c) {
      return c.optional("SELECT session_version FROM users WHERE id = ?1", {user_id},
                        [](const db::Row& r) { return r.is_null(0) ? std::int64_t{0} : r.i64(0); })
          .value_or(0);
    });
    std::string token = auth::issue_session_token(secret, u.id, u.name, u.role, u.permissions,
                                                  static_cast<std::uint64_t>(std::max<std::int64_t>(version, 0)));
    return users::auth_session_of(u, std::move(token));
  }
  fail("device:user-gone");
}

}  // namespace

bool counted_code_check(App& app, const std::function<bool()>& is_right) {
  auto limiter = app.state_or_make<LinkedOfflineSignIns>();
  limiter->refuse_if_paused();
  if (is_right()) return true;
  limiter->count_failure();
  return false;
}

void add_linked_staff_commands(CommandTable& t) {
  t.add("phone_linked_remember", "phone", Mode::Async, reply_unit, &remember, arg::app, arg::Text{"userId"}, arg::Text{"code"});
  t.add("phone_linked_forget_code", "phone", Mode::Async, reply_unit, &forget_code, arg::Text{"code"});
  t.add("phone_linked_offline", "phone", Mode::Async, reply_opt_id, &offline, arg::app, arg::Text{"code"});
  t.add("phone_linked_session", "phone", Mode::Sync, reply_linked_session, &session, arg::app, arg::Text{"userId"});
}

}  // namespace kr::app
