// Sign-in over the LAN and the management of user accounts, through the
// same account operations as the window's commands.
//
// Sign-ins are limited per client address (and per phone and person when the
// request names them) and by the budget of wrong codes the whole LAN shares
// (see LanSignIns). A change of one's own passkey is limited per source
// when the caller is no manager: a new passkey that collides with another
// account's is a guessed code, and counts as one.
#include "app/auth/auth_context.h"
#include "app/command/app_handle.h"
#include "app/server/lan_json.h"
#include "app/server/auth_layer.h"
#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "db/auth/sign_in.h"
#include "db/auth/lan_sign_ins.h"
#include "db/users/user_accounts.h"
#include "db/users/user_records.h"

namespace kr::app::server {

struct AuthLoginPayload {
  std::string passkey;
};

template <>
const RecordSpec<AuthLoginPayload>& record_spec<AuthLoginPayload>() {
  static const RecordSpec<AuthLoginPayload> spec{"AuthLoginPayload", {field("passkey", &AuthLoginPayload::passkey)}};
  return spec;
}

template <>
const RecordSpec<users::UserUpsert>& record_spec<users::UserUpsert>() {
  using U = users::UserUpsert;
  static const RecordSpec<U> spec{"UserUpsert",
                                  {field("name", &U::name), field("role", &U::role), field("passkey", &U::passkey),
                                   field_or_default("permissions", &U::permissions),
                                   field_or_default("badgeCode", &U::badge_code),
                                   field_or_default("photoData", &U::photo_data)}};
  return spec;
}

template <>
const RecordSpec<users::UserPatch>& record_spec<users::UserPatch>() {
  using P = users::UserPatch;
  static const RecordSpec<P> spec{"UserPatch",
                                  {field_or_default("name", &P::name), field_or_default("role", &P::role),
                                   field_or_default("passkey", &P::passkey),
                                   field_or_default("permissions", &P::permissions),
                                   field_or_default("badgeCode", &P::badge_code), field_or_default("active", &P::active),
                                   field_or_default("photoData", &P::photo_data)}};
  return spec;
}

namespace {
// The sources a LAN sign-in or passkey change comes from: the client's
// address always, the phone and the person once authentication named them.
std::vector<std::string> lan_sign_in_sources(const LanRequest& req, const AuthContext* who) {
  std::vector<std::string> keys{"address:" + req.peer_ip};
  if (who) {
    keys.push_back("person:" + who->user_id);
    if (who->device_id) keys.push_back("device:" + *who->device_id);
  }
  return keys;
}
}  // namespace

std::optional<LanResponse> lan_user_change_guard(const AuthContext& who, std::string_view target,
                                                 const users::UserPatch& patch) {
  const bool own = target == who.user_id;
  const bool passkey_only = patch.passkey && !patch.name && !patch.role && !patch.badge_code && !patch.photo_data &&
                            !patch.permissions && !patch.active;
  // A phone acting without a recent sign-in of its person changes no
  // account: a lost phone of a manager must not make managers, nor choose
  // its owner's passkey.
  if (!who.person_confirmed || (!(own && passkey_only) && !is_manager(who)))
    return text_reply(403, "Manager role required");
  if (own && ((patch.active && !*patch.active) || (patch.role && *patch.role != who.role)))
    return text_reply(403, "users:not-yourself");
  return std::nullopt;
}

namespace {

void require_confirmed_manager(const AuthContext& who) {
  if (!is_manager(who) || !who.person_confirmed) refuse(403, "Manager role required");
}

std::string write_user(const users::User& u) { return write_json(users::user_json(u)); }

bool is_sign_in_refusal(std::string_view text) {
  return text == auth::kInvalidPasskey || text == auth::kSeededCodeNotConfirmed || text.starts_with("sign-in:paused");
}

LanResponse login_handler(const LanServerState& state, LanRequest& req) {
  auto body = read_json_body<AuthLoginPayload>(req);
  AuthCall call(*state.app);
  auto limiter = state.app->state_or_make<auth::LanSignIns>();
  users::AuthSession session;
  try {
    auto found = limiter->sign_in(req.peer_ip, lan_sign_in_sources(req, nullptr),
                                  [&] { return auth::find_user_by_passkey(call.state(), body.passkey); });
    session = auth::session_of_sign_in(call.state(), found);
  } catch (const Error& e) {
    const std::string text = e.what();
    if (text.starts_with("sign-in:paused")) refuse(429, text);
    // Only a wrong code is the caller's; a failing database is not.
    if (is_sign_in_refusal(text)) refuse(401, text);
    refuse_error(e, 500);
  }
  nlohmann::ordered_json out;
  out["token"] = session.token;
  out["user"] = {{"id", session.id}, {"name", session.name}, {"role", session.role}};
  return json_reply(write_json(out));
}

LanResponse me_handler(const LanServerState&, LanRequest& req) {
  const auto& who = identity(req);
  nlohmann::ordered_json out;
  out["id"] = who.user_id;
  out["name"] = who.user_name;
  out["role"] = who.role;
  return json_reply(write_json(out));
}

LanResponse create_user_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  auto body = read_json_body<users::UserUpsert>(req);
  const auto request_id = read_body_request_id(req);
  require_confirmed_manager(who);
  AuthCall call(*state.app);
  return json_reply(write_user(
      answering(400, [&] { return users::handle_users_create(call.state(), body, request_id, who.user_id); })));
}

LanResponse update_user_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  const std::string& id = path_param(req, "id");
  auto patch = read_json_body<users::UserPatch>(req);
  if (auto refusal = lan_user_change_guard(who, id, patch)) return *refusal;
  const bool own = id == who.user_id;
  const bool limited = !is_manager(who) && patch.passkey;
  auto lan = state.app->state_or_make<auth::LanSignIns>();
  const auto sources = lan_sign_in_sources(req, &who);
  std::unique_lock<std::mutex> turn;
  if (limited) {
    turn = lan->code_change_turn();
    answering(429, [&] { lan->refuse_if_paused(who.user_id, sources); });
  }
  // The session that made its own change goes on; the account's others end.
  // On a phone that session is the person's sign-in there.
  std::optional<std::string> kept, kept_phone;
  if (own && who.device_id) kept_phone = who.device_id;
  else if (own) {
    if (auto h = req.header("authorization")) kept = bearer_token(*h);
  }
  AuthCall call(*state.app);
  try {
    const users::User changed = users::handle_users_update(call.state(), id, patch, kept, kept_phone);
    // A new code found free tells as much as one found taken: either answer
    // is a guess at the others' codes.
    if (limited) lan->count_failure(who.user_id, sources);
    return json_reply(write_user(changed));
  } catch (const Error& e) {
    const std::string text = e.what();
    if (limited && text.starts_with("Passkey already used by")) lan->count_failure(who.user_id, sources);
    if (std::string kept_quiet = users::own_change_refusal(text); !is_manager(who) && kept_quiet != text)
      refuse(400, std::move(kept_quiet));
    refuse_error(e, 400);
  }
}

LanResponse delete_user_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  const std::string& id = path_param(req, "id");
  require_confirmed_manager(who);
  if (id == who.user_id) refuse(403, "users:not-yourself");
  auto db = lan_db(state);
  answering(400, [&] { users::handle_users_delete(*db, id); });
  return empty_reply(204);
}

}  // namespace

void register_user_routes(Router& r) {
  r.post("/auth/login", Group::Open, login_handler);
  r.get("/auth/me", Group::Protected, me_handler);
  r.post("/users", Group::Protected, create_user_handler);
  r.patch("/users/{id}", Group::Protected, update_user_handler);
  r.del("/users/{id}", Group::Protected, delete_user_handler);
}

}  // namespace kr::app::server
