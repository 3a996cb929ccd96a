/*
 * Issues and verifies the signed session tokens. Issuing writes the claims as JSON, encodes header
 * and payload in base64url, and signs that text; verifying goes the other way and reads no claim
 * until the signature matches. No state is kept between the two, so they must agree on the signed
 * span, the member names and the meaning of a missing `sv`. The time rules are shared with
 * session_claims_in_force, which applies them again to claims verified earlier.
 */
#include "db/auth/session_token.h"

#include <chrono>

#include "db/error.h"
#include "db/util/clock.h"
#include "db/util/json_text.h"

namespace kr::auth {
namespace {

// The header is fixed: {"typ":"JWT","alg":"HS256"}.
constexpr std::string_view kHeaderJson = R"({"typ":"JWT","alg":"HS256"})";

// A clock before 1970 gives 0, because a negative count cast to unsigned would become a huge time
// and make tokens look expired.
std::uint64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(kr::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string signature_of(const Bytes& secret, std::string_view signing_input) {
  Bytes mac = hmac_sha256_bytes(secret, signing_input);
  return std::string(mac.begin(), mac.end());
}

std::uint64_t unsigned_member(const nlohmann::json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end()) fail(std::string("missing field `") + key + "`");
  // Whole numbers from 0 up pass whether the JSON value holds them as signed or unsigned; -1, 12.0
  // and "12" are refused.
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
    fail(std::string("invalid type for `") + key + "`");
  return it->get<std::uint64_t>();
}

std::string text_member(const nlohmann::json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end()) fail(std::string("missing field `") + key + "`");
  if (!it->is_string()) fail(std::string("invalid type for `") + key + "`");
  return it->get<std::string>();
}

// The first test keeps the unsigned subtraction from wrapping. With 60 s of leeway, an exp of 1000
// still passes at 1060 and is expired at 1061.
bool expired(std::uint64_t exp, std::uint64_t now) {
  return now > kSessionLeewaySeconds && exp < now - kSessionLeewaySeconds;
}

// A token from the future was signed by a clock far off, or made to outlive
// its 12 hours.
bool immature(std::uint64_t iat, std::uint64_t now) { return iat > now + kMaxClockSkewSeconds; }

}  // namespace

bool session_claims_in_force(const Claims& c) {
  const std::uint64_t now = now_seconds();
  return !expired(c.exp, now) && !immature(c.iat, now);
}

std::string write_claims(const Claims& c) {
  nlohmann::ordered_json j;
  j["sub"] = c.sub;
  j["name"] = c.name;
  j["role"] = c.role;
  j["permissions"] = nlohmann::ordered_json::parse(c.permissions.dump());
  j["exp"] = c.exp;
  j["iat"] = c.iat;
  // A missing member is read back as 0, so leaving it out loses nothing.
  if (c.sv) j["sv"] = c.sv;
  return j.dump();
}

std::string issue_session_token(const Bytes& secret, std::string_view sub, std::string_view name, std::string_view role,
                                const nlohmann::json& permissions, std::uint64_t session_version) {
  Claims c;
  c.sv = session_version;
  c.sub = sub;
  c.name = name;
  c.role = role;
  c.permissions = permissions;
  c.iat = now_seconds();
  c.exp = c.iat + kSessionLifetimeSeconds;
  std::string input = base64url_encode(kHeaderJson);
  input += '.';
  input += base64url_encode(write_claims(c));
  // Signed before the second dot is appended: the signature covers header, dot and payload, the
  // span that verify_session_token cuts at d2.
  std::string sig = base64url_encode(signature_of(secret, input));
  input += '.';
  input += sig;
  return input;
}

Claims verify_session_token(const Bytes& secret, std::string_view token) {
  auto d1 = token.find('.');
  if (d1 == std::string_view::npos) fail("InvalidToken");
  auto d2 = token.find('.', d1 + 1);
  // Exactly two dots are accepted. In "ab.cd.ef", d1 is 2 and d2 is 5, so the parts start at 0, 3
  // and 6.
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) fail("InvalidToken");
  std::string_view head64 = token.substr(0, d1);
  std::string_view body64 = token.substr(d1 + 1, d2 - d1 - 1);
  std::string_view sig64 = token.substr(d2 + 1);

  std::string header_text, body_text, sig;
  if (!base64url_decode(head64, header_text) || !base64url_decode(body64, body_text) || !base64url_decode(sig64, sig))
    fail("InvalidToken");
  nlohmann::json header = kr::parse_json_or_discarded(header_text);
  if (header.is_discarded() || !header.is_object()) fail("InvalidToken");
  auto alg = header.find("alg");
  // Only HS256: another algorithm is refused before the signature is looked at.
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") fail("InvalidAlgorithm");

  // The digest is taken over the text as received, never over re-encoded JSON, so spacing or
  // member order cannot change the result.
  std::string expected = signature_of(secret, token.substr(0, d2));
  if (!constant_time_equal(expected, sig)) fail("InvalidSignature");

  nlohmann::json payload = kr::parse_json_or_discarded(body_text);
  if (payload.is_discarded() || !payload.is_object()) fail("InvalidClaims");
  std::uint64_t exp = unsigned_member(payload, "exp");
  // One clock reading serves both the expiry check and the check of iat below.
  std::uint64_t now = now_seconds();
  if (expired(exp, now)) fail("ExpiredSignature");

  Claims c;
  c.sub = text_member(payload, "sub");
  c.name = text_member(payload, "name");
  c.role = text_member(payload, "role");
  auto perms = payload.find("permissions");
  if (perms == payload.end()) fail("missing field `permissions`");
  // A null is accepted here, but the member itself must be present.
  c.permissions = *perms;
  c.exp = exp;
  c.iat = unsigned_member(payload, "iat");
  if (payload.contains("sv")) c.sv = unsigned_member(payload, "sv");
  if (immature(c.iat, now)) fail("ImmatureToken");
  return c;
}

}  // namespace kr::auth
