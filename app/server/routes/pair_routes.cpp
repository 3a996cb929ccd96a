// The phone's side of pairing: redeeming a code for a device token, having
// the PC prove it holds the pairing, signing people in on the phone, and the
// phone withdrawing itself. The first two are open (a phone without a token
// reaches them); the others pass the device check and take only a phone's
// device token. Bodies are small, so they are cut far below the server's
// limit: an open route must not make the PC buffer megabytes for a code.
#include "app/phone/pairing.h"
#include "app/server/auth_layer.h"
#include "app/server/body_reader.h"
#include "app/server/lan_json.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "db/auth/session_check.h"
#include "db/auth/sign_in.h"

namespace kr::app::server {

struct PairProvePayload {
  std::string device;
  std::string nonce;
};
struct PairSignInPayload {
  std::string code;
};

template <>
const RecordSpec<phone::PairRedeemPayload>& record_spec<phone::PairRedeemPayload>() {
  using P = phone::PairRedeemPayload;
  static const RecordSpec<P> spec{"PairRedeemPayload",
                                  {field("code", &P::code), field_or_default("name", &P::name),
                                   field_or_default("replaces", &P::replaces),
                                   field_or_default("machine_id", &P::machine_id)}};
  return spec;
}

template <>
const RecordSpec<PairProvePayload>& record_spec<PairProvePayload>() {
  static const RecordSpec<PairProvePayload> spec{
      "PairProvePayload", {field("device", &PairProvePayload::device), field("nonce", &PairProvePayload::nonce)}};
  return spec;
}

template <>
const RecordSpec<PairSignInPayload>& record_spec<PairSignInPayload>() {
  static const RecordSpec<PairSignInPayload> spec{"PairSignInPayload", {field("code", &PairSignInPayload::code)}};
  return spec;
}

namespace {

constexpr std::size_t kPairBodyLimitBytes = 4096;

template <class R>
R read_pair_body(const LanRequest& req) {
  if (req.body_too_large || req.body.size() > kPairBodyLimitBytes)
    refuse(413, "Failed to buffer the request body: length limit exceeded");
  return read_json_body<R>(req);
}

unsigned redeem_status(std::string_view text) {
  if (text == "pair:no-code" || text == "pair:expired") return 410;
  if (text == "pair:bad-code") return 400;
  if (text == "pair:too-many") return 429;
  if (text == "device:user-gone") return 403;
  return 500;
}

LanResponse redeem_handler(const LanServerState& state, LanRequest& req) {
  auto body = read_pair_body<phone::PairRedeemPayload>(req);
  try {
    return json_reply(write_json(phone::pair_redeem_json(phone::pair_redeem(*state.app, body, state.config.store_name))));
  } catch (const Error& e) {
    refuse_error(e, redeem_status(e.what()));
  }
}

LanResponse prove_handler(const LanServerState& state, LanRequest& req) {
  auto body = read_pair_body<PairProvePayload>(req);
  auto db = lan_db(state);
  auto proof = answering(500, [&] { return phone::pair_prove(*db, body.device, body.nonce, req.reached); });
  if (!proof) return text_reply(404, "device:unknown");
  // Members by name: proof, then shop.
  nlohmann::json out;
  out["shop"] = proof->shop;
  out["proof"] = proof->proof;
  return json_reply(write_json(out));
}

LanResponse sign_in_handler(const LanServerState& state, LanRequest& req) {
  auto body = read_pair_body<PairSignInPayload>(req);
  const auto& who = identity(req);
  if (!who.device_id || !who.device_opener) refuse(403, "device:only-phones");
  try {
    return json_reply(write_json(
        phone::person_summary_json(phone::pair_sign_in(*state.app, *who.device_id, *who.device_opener, body.code))));
  } catch (const Error& e) {
    const std::string_view text = e.what();
    if (text.starts_with("sign-in:paused")) refuse(429, std::string(text));
    // A right code whose account may not sign in yet is the caller's
    // refusal too, not the server's fault.
    if (text.starts_with("sign-in:") || text == auth::kSeededCodeNotConfirmed || text == auth::kChooseNewPasskey)
      refuse(401, std::string(text));
    refuse_error(e, 500);
  }
}

LanResponse forget_handler(const LanServerState& state, LanRequest& req) {
  auto authorization = req.header("authorization");
  std::optional<std::string> token;
  if (authorization && visible_ascii(*authorization)) token = bearer_token(*authorization);
  if (!token || token->size() <= kDeviceTokenPrefix.size() || !is_device_token(*token))
    refuse(403, "device:only-phones");
  auto db = lan_db(state);
  answering(500, [&] { phone::phone_device_forget(*db, *token, "phone"); });
  return empty_reply(204);
}

}  // namespace

void register_pair_routes(Router& r) {
  r.post("/pair/redeem", Group::Open, redeem_handler);
  r.post("/pair/prove", Group::Open, prove_handler);
  r.post("/pair/sign-in", Group::Protected, sign_in_handler);
  r.post("/pair/forget", Group::Protected, forget_handler);
}

}  // namespace kr::app::server
