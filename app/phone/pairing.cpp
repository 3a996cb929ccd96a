#include "app/phone/pairing.h"

#include <fmt/format.h>

#include "app/auth/auth_context.h"
#include "app/command/arg_kinds.h"
#include "app/phone/lan_addresses.h"
#include "app/server/auth_layer.h"
#include "app/server/lan_config.h"
#include "db/auth/crypto_text.h"
#include "db/auth/lan_sign_ins.h"
#include "db/auth/session_check.h"
#include "db/auth/session_token.h"
#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/phone/phone_devices.h"
#include "db/phone/shop_identity.h"
#include "db/util/clock.h"
#include "db/util/codes.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::phone {
namespace {

constexpr std::size_t kPairingCodeSymbols = 8;
constexpr std::size_t kPhoneNameMaxChars = 60;
constexpr std::string_view kDefaultPhoneName = "Téléphone";

bool control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

auth::Bytes key_bytes(std::string_view key) { return auth::Bytes(key.begin(), key.end()); }

}  // namespace

std::string pairing_code_new(std::size_t n) {
  const auth::Bytes bytes = auth::random_bytes(n);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && i % 4 == 0) out += '-';
    out += kBase32Alphabet[bytes[i] & 31];
  }
  return out;
}

std::string phone_proof_hmac(std::string_view key, std::string_view message) {
  return auth::hmac_sha256(key_bytes(key), message);
}

std::string pairing_expiry_text(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(at);
  const auto nanos = duration_cast<nanoseconds>(at - secs).count();
  std::string fraction;
  if (nanos % 1000000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1000000);
  else if (nanos % 1000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1000);
  else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), fraction);
}

nlohmann::ordered_json pairing_json(const Pairing& p) {
  nlohmann::ordered_json j;
  j["code"] = p.code;
  j["expiresAt"] = p.expires_at;
  j["openedBy"] = p.opened_by;
  return j;
}

// ---- The window -------------------------------------------------------------------

Pairing PhonePairing::open(const PairingOpener& by) {
  std::lock_guard lock(mutex_);
  const MonoTime mono = clock_();
  auth::RefillingCount& o = opened_[by.user_id];
  if (o.refill_to(mono, kPairingCodeRefill) >= kPairingCodesInARow) {
    const auto wait = o.since + kPairingCodeRefill - mono;
    const auto minutes = std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::minutes>(wait).count());
    fail(fmt::format("Trop de codes d'appairage ouverts : réessayez dans {} min.", minutes));
  }
  o.used += 1;
  Window w{pairing_code_new(kPairingCodeSymbols), by, pairing_expiry_text(kr::now() + kPairingLifetime),
           mono + kPairingLifetime};
  Pairing shown{w.code, w.expires_at, w.opener.user_name, w.opener.user_id};
  window_ = std::move(w);
  wrong_codes_ = 0;
  return shown;
}

void PhonePairing::close() {
  std::lock_guard lock(mutex_);
  window_.reset();
}

std::optional<Pairing> PhonePairing::current() {
  std::lock_guard lock(mutex_);
  if (!window_) return std::nullopt;
  if (clock_() >= window_->deadline) {
    window_.reset();
    return std::nullopt;
  }
  return Pairing{window_->code, window_->expires_at, window_->opener.user_name, window_->opener.user_id};
}

PairingOpener PhonePairing::take(std::string_view entered) {
  if (!window_) fail("pair:no-code");
  if (clock_() >= window_->deadline) {
    window_.reset();
    fail("pair:expired");
  }
  const std::string typed = normalize_base32_input(entered);
  const std::string shown = normalize_base32_input(window_->code);
  if (!auth::constant_time_equal(typed, shown)) {
    if (++wrong_codes_ >= kPairingMaxWrongCodes) {
      window_.reset();
      fail("pair:too-many");
    }
    fail("pair:bad-code");
  }
  PairingOpener opener = std::move(window_->opener);
  window_.reset();
  return opener;
}

// ---- Redeem, prove, forget --------------------------------------------------------

nlohmann::ordered_json person_summary_json(const PersonSummary& p) {
  nlohmann::ordered_json j;
  j["id"] = p.id;
  j["name"] = p.name;
  j["role"] = p.role;
  return j;
}

std::string phone_name_of(std::string_view sent) {
  std::string kept;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < sent.size() && chars < kPhoneNameMaxChars;) {
    const Utf8Char ch = decode_utf8(sent, i);
    if (!ch.valid || !control_char(ch.code)) {
      kept.append(sent.substr(i, ch.length));
      ++chars;
    }
    i += ch.length;
  }
  std::string name(trim_unicode_white_space(kept));
  return name.empty() ? std::string(kDefaultPhoneName) : name;
}

nlohmann::ordered_json pair_redeem_json(const PairRedeemReply& r) {
  nlohmann::ordered_json j;
  j["token"] = r.token;
  j["deviceId"] = r.device_id;
  j["shopId"] = r.shop_id;
  j["storeName"] = r.store_name;
  j["user"] = person_summary_json(r.user);
  return j;
}

PairRedeemReply pair_redeem(app::App& app, const PairRedeemPayload& payload, std::string_view configured_store_name) {
  auto pairing = app.state_or_make<PhonePairing>();
  return pairing->redeem(payload.code, [&](const PairingOpener& opener) {
    auto db = app::managed_db(app);
    auto who = phone_device_user(*db, opener.user_id);
    if (!who) fail("device:user-gone");

    PairRedeemReply reply;
    reply.token = std::string(app::server::kDeviceTokenPrefix) + auth::to_lower_hex(auth::random_bytes(32));
    reply.device_id = "phone-" + auth::to_lower_hex(auth::random_bytes(8));
    const std::string name = phone_name_of(payload.name);

    PhoneEnrolment e;
    e.device = PhoneDevice{reply.device_id, name, opener.user_id, opener.user_name, now_timestamp_text(),
                           std::nullopt, std::nullopt, std::nullopt};
    e.token_digest = token_digest(reply.token);
    e.register_name = "Téléphone " + name;
    e.machine_id = payload.machine_id;
    if (payload.replaces && payload.replaces->starts_with(app::server::kDeviceTokenPrefix))
      e.replaces_digest = token_digest(*payload.replaces);
    e.pairer_session_version = opener.session_version;
    phone_device_enrol(*db, e);

    reply.shop_id = phone_shop_id(*db);
    reply.store_name = store_display_name(*db, configured_store_name);
    reply.user = PersonSummary{who->id, who->name, who->role};
    return reply;
  });
}

std::optional<PairProveReply> pair_prove(db::DbState& db, std::string_view device_id, std::string_view nonce,
                                         std::string_view reached) {
  if (nonce.empty() || nonce.size() > kProofNonceMaxBytes) return std::nullopt;
  // The same lookup runs whatever the nonce says, so the time taken does not
  // tell a known device from an unknown one either.
  auto digest = phone_device_token_digest(db, device_id);
  const auto at = nonce.rfind('@');
  const bool reached_as_asked = at == std::string_view::npos || nonce.substr(at + 1) == reached;
  if (!digest || !reached_as_asked) {
    static const std::string decoy_key = auth::to_lower_hex(auth::random_bytes(32));
    digest = phone_proof_hmac(decoy_key, device_id);
  }
  return PairProveReply{phone_shop_id(db), phone_proof_hmac(*digest, nonce)};
}

bool phone_link_check_proof(std::string_view token, std::string_view nonce, std::string_view proof) {
  const std::string expected = phone_proof_hmac(token_digest(token), nonce);
  std::string given(trim_unicode_white_space(proof));
  for (char& c : given)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return auth::constant_time_equal(given, expected);
}

bool phone_device_forget(db::DbState& db, std::string_view token, std::string_view remover) {
  auto device = phone_device_lookup(db, token_digest(token));
  if (!device || device->removed_at) return false;
  return phone_device_mark_removed(db, device->id, now_timestamp_text(), remover);
}

PersonSummary pair_sign_in(app::App& app, std::string_view device_id, const std::string& opener,
                           std::string_view code) {
  auto limiter = app.state_or_make<auth::LanSignIns>();
  app::AuthCall call(app);
  // Whatever the number of phones one person opened codes for, their wrong
  // codes count against that person; the phone's own count pauses it first.
  // The slow hash check runs outside the limiter's lock.
  auto found = limiter->phone_sign_in(opener, {"phone:" + std::string(device_id)},
                                      [&] { return auth::find_user_by_passkey(call.state(), code); }, "sign-in:wrong");
  // A manager still on the installation's public code may do nothing but
  // choose another, which a phone cannot: signed in there, the phone would
  // act with every right of the account.
  if (found.passkey_seeded) fail(std::string(auth::kChooseNewPasskey));
  // The code was checked against the account as read before the check: if
  // its sessions ended meanwhile (its code replaced because it leaked), the
  // code typed may open nothing now, and the phone must not keep acting
  // for the person on it.
  if (!phone_device_person_signed_in_at_version(call.db(), device_id, found.user.id, now_timestamp_text(),
                                                found.session_version))
    fail("sign-in:wrong");
  return PersonSummary{found.user.id, found.user.name, found.user.role};
}

// ---- The window's commands --------------------------------------------------------

PhoneCaller phone_command_caller(app::App& app, std::string_view token) {
  app::AuthCall call(app);
  const auth::Bytes secret = auth::auth_signing_secret(call.state());
  auth::Claims claims;
  try {
    claims = auth::verify_session_token(secret, auth::trim_text(token));
  } catch (const Error&) {
    fail("Session expirée ou invalide");
  }
  auto user = auth::require_session_user(call.state(), token);
  if (claims.sub == "open-mode") fail("open-mode");
  return PhoneCaller{user.id, user.name, user.role};
}

nlohmann::ordered_json phone_link_status(app::App& app, std::string_view token) {
  const PhoneCaller caller = phone_command_caller(app, token);
  auto db = app::managed_db(app);
  const std::string shop = phone_shop_id(*db);
  const auto config = app::server::lan_server_config();
  const std::string store = store_display_name(*db, config.store_name);
  // Only what the LAN server really listens on: a code pointing phones at
  // an address it does not answer would fail on every try.
  const auto addresses = addresses_listened_on(config.host, lan_ipv4_addresses());
  const auto pairing = app.state_or_make<PhonePairing>()->current();
  const auto devices = phone_devices_active(*db);
  nlohmann::ordered_json out;
  out["shopId"] = shop;
  out["storeName"] = store;
  out["addresses"] = addresses;
  out["port"] = config.port;
  out["loopbackOnly"] = loopback_bind_host(config.host);
  // A phone paired with a code acts for whoever opened it: the code is
  // shown to that person and to managers only, or anyone signed in on the
  // PC could pair a phone of their own that acts with a manager's rights.
  if (pairing && pairing->opened_by_id != caller.id && caller.role != "manager") {
    out["pairing"] = pairing_json(*pairing);
    out["pairing"]["code"] = nullptr;
  } else {
    out["pairing"] = pairing ? pairing_json(*pairing) : nlohmann::ordered_json(nullptr);
  }
  auto list = nlohmann::ordered_json::array();
  for (const auto& d : devices) list.push_back(phone_device_json(d));
  out["devices"] = std::move(list);
  out["mayRemoveAny"] = caller.role == "manager";
  out["me"] = caller.id;
  return out;
}

Pairing phone_pairing_open(app::App& app, std::string_view token) {
  // The phone will act for the opener on the terms their session stands
  // on now. Their session version is read before their session is checked:
  // sessions ended in between then refuse the code when it is redeemed.
  std::optional<std::int64_t> version;
  {
    app::AuthCall call(app);
    try {
      const auto claims =
          auth::verify_session_token(auth::auth_signing_secret(call.state()), auth::trim_text(token));
      version = call.db().run([&](db::Connection& c) {
        return c.optional(c.render("SELECT session_version FROM users WHERE id = {p1}"), {claims.sub},
                          [](const db::Row& r) { return r.i64(0); });
      });
    } catch (const Error&) {
      // The caller's check below gives the refusal.
    }
  }
  const PhoneCaller caller = phone_command_caller(app, token);
  if (!version) fail("Session expirée ou invalide");
  return app.state_or_make<PhonePairing>()->open(PairingOpener{caller.id, caller.name, version});
}

void phone_pairing_close(app::App& app, std::string_view token) {
  phone_command_caller(app, token);
  app.state_or_make<PhonePairing>()->close();
}

void phone_device_remove(app::App& app, std::string_view token, std::string_view device_id) {
  const PhoneCaller caller = phone_command_caller(app, token);
  auto db = app::managed_db(app);
  if (caller.role != "manager") {
    const auto devices = phone_devices_active(*db);
    const bool mine = std::any_of(devices.begin(), devices.end(), [&](const PhoneDevice& d) {
      return d.id == device_id && d.user_id == caller.id;
    });
    if (!mine) fail("phone:not-yours");
  }
  phone_device_mark_removed(*db, device_id, now_timestamp_text(), caller.name);
}

}  // namespace kr::phone
