#pragma once
// Pairing a phone with this PC, and what a paired phone does with its
// device token.
//
// A person signed in on the desktop opens a pairing window: an 8-symbol code
// shown for 10 minutes. A phone redeems the code once for a device token
// ("krd1." + 64 hex digits) that it presents on every later request. Only
// the token's SHA-256 digest is stored; the token exists in the redeem reply
// and on the phone, nowhere else (no table, no log line, no later reply).
//
// The window is process-wide and in memory only. Its expiry is decided by a
// monotonic deadline (a change of the wall clock neither stretches nor cuts
// it); five wrong codes close it, so a code of 40 random bits cannot be
// guessed from the LAN. Codes and proofs are compared in constant time after
// the length check. Lock order: the pairing lock, then the database's.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "db/auth/sign_in_limiter.h"
#include "db/frame/db_state.h"

namespace kr::phone {

using MonoTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds kPairingLifetime{600};
inline constexpr std::uint32_t kPairingMaxWrongCodes = 5;
inline constexpr std::size_t kProofNonceMaxBytes = 128;
// Codes one person may open in a row; one more comes back every
// kPairingCodeRefill. A shop pairs its phones ten at a time; nobody pairs
// hundreds to try codes on each.
inline constexpr std::uint32_t kPairingCodesInARow = 10;
inline constexpr std::chrono::minutes kPairingCodeRefill{6};

// n symbols of the code alphabet from the system's random source, in groups
// of 4 joined by "-".
std::string pairing_code_new(std::size_t n);

// Lower-case hex HMAC-SHA256 of `message` keyed by the bytes of `key`.
std::string phone_proof_hmac(std::string_view key, std::string_view message);

// The expiry text of a window opened at `at`: RFC 3339 in UTC with "+00:00",
// fractional seconds with 3, 6 or 9 digits, none when zero.
std::string pairing_expiry_text(std::chrono::system_clock::time_point at);

struct Pairing {
  std::string code;
  std::string expires_at;
  std::string opened_by;
  std::string opened_by_id;  // not shown: whom the status may show the code
};
nlohmann::ordered_json pairing_json(const Pairing& p);

struct PairingOpener {
  std::string user_id;
  std::string user_name;
  // The opener's session version when the code was opened: a redeem after
  // the account's sessions ended (or the account was switched off) pairs
  // nothing. None: not checked.
  std::optional<std::int64_t> session_version;
};

// The pairing window and its count of wrong codes.
class PhonePairing {
 public:
  explicit PhonePairing(std::function<MonoTime()> clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

  // A fresh code and 10 minutes, replacing any open window. Refuses
  // "Trop de codes d'appairage ouverts : réessayez dans {n} min." past the
  // opener's codes in a row.
  Pairing open(const PairingOpener& by);
  void close();
  // The open window; an expired one is dropped.
  std::optional<Pairing> current();

  // Under the pairing lock: checks `entered` against the window (refusing
  // "pair:no-code", "pair:expired", "pair:too-many", "pair:bad-code"), uses
  // the window up on a match, then runs `then` with the opener while still
  // holding the lock, so that a code is redeemed once.
  template <class F>
  auto redeem(std::string_view entered, F&& then) {
    std::lock_guard lock(mutex_);
    return then(take(entered));
  }

 private:
  struct Window {
    std::string code;
    PairingOpener opener;
    std::string expires_at;
    MonoTime deadline;
  };
  PairingOpener take(std::string_view entered);

  std::function<MonoTime()> clock_;
  std::mutex mutex_;
  std::optional<Window> window_;
  std::uint32_t wrong_codes_ = 0;
  // Codes each person opened and not given back yet.
  std::unordered_map<std::string, auth::RefillingCount> opened_;
};

// ---- Operations behind the LAN routes -------------------------------------------

struct PairRedeemPayload {
  std::string code;
  std::string name;
  std::optional<std::string> replaces;
  std::optional<std::string> machine_id;
};

struct PersonSummary {
  std::string id;
  std::string name;
  std::string role;
};
nlohmann::ordered_json person_summary_json(const PersonSummary& p);

// The phone's name as stored: control characters dropped, the first 60
// characters, trimmed; "Téléphone" when nothing is left.
std::string phone_name_of(std::string_view sent);

// The reply of a redeem; its JSON holds the token, so it is written once,
// into the reply, and never logged.
struct PairRedeemReply {
  std::string token;
  std::string device_id;
  std::string shop_id;
  std::string store_name;
  PersonSummary user;
};
nlohmann::ordered_json pair_redeem_json(const PairRedeemReply& r);

// Refusals: those of PhonePairing::redeem, "device:user-gone" (the code is
// used up all the same), the database's texts. Register, device and the
// withdrawal of `replaces` are written in one transaction.
PairRedeemReply pair_redeem(app::App& app, const PairRedeemPayload& payload, std::string_view configured_store_name);

struct PairProveReply {
  std::string shop;
  std::string proof;
};
// The proof that this PC holds the device's pairing, bound to the endpoint
// the request reached: a nonce "<random>@<host:port>" (the address the phone
// asked) is signed only when that endpoint is `reached`, so a look-alike
// that relays the request to this PC from another address or port gets
// nothing the phone accepts. A nonce without "@" (a phone of an earlier
// version) is signed as it is.
//
// Whether the device exists, is removed, or the endpoint differs, the reply
// looks the same: a proof made with a key of this process's own, that no
// token checks. None only for a nonce of 0 or more than 128 bytes.
std::optional<PairProveReply> pair_prove(db::DbState& db, std::string_view device_id, std::string_view nonce,
                                         std::string_view reached);

// Whether `proof` is the proof of `nonce` for the token (case and blanks
// around it aside). Constant time.
bool phone_link_check_proof(std::string_view token, std::string_view nonce, std::string_view proof);

// Withdraws the device of that token; false when unknown or already removed.
bool phone_device_forget(db::DbState& db, std::string_view token, std::string_view remover);

// A person's passkey (or badge) on a paired phone, limited per phone and by
// the budget of `opener`, the person who opened the phone's pairing code
// (see LanSignIns; the device's authentication read it). Refusals:
// "sign-in:paused:<seconds>", "sign-in:wrong", the account refusals of the
// sign-in (a default code waiting for a manager), and the database's texts.
PersonSummary pair_sign_in(app::App& app, std::string_view device_id, const std::string& opener,
                           std::string_view code);

// ---- The window's commands --------------------------------------------------------

struct PhoneCaller {
  std::string id;
  std::string name;
  std::string role;
};
// The signed-in person behind a session token. Refusals: those of the
// session check, and "open-mode" for a session of the open sign-in mode
// (that session stands for nobody who could answer for a phone).
PhoneCaller phone_command_caller(app::App& app, std::string_view token);

nlohmann::ordered_json phone_link_status(app::App& app, std::string_view token);
Pairing phone_pairing_open(app::App& app, std::string_view token);
void phone_pairing_close(app::App& app, std::string_view token);
// A manager removes any phone; anyone else only an active phone they linked
// ("phone:not-yours").
void phone_device_remove(app::App& app, std::string_view token, std::string_view device_id);

}  // namespace kr::phone
