/*
 * Resolves the signing key bytes from the environment, then the shop link, then a per-PC secret
 * kept sealed in the SQLite settings. auth_signing_secret picks the source and, for the last one,
 * goes through instance_secret, which answers from memory or reads, and if need be creates, the
 * stored row. One lock guards the in-memory copy and its epoch, the other lets one thread at a
 * time create a secret. The epoch has to be taken before the database is read and compared
 * afterwards, or a stale secret could be kept.
 */
#include "db/auth/signing_secret.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "db/settings/app_settings.h"
#include "db/error.h"
#include "db/secrets/protected_secret.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::auth {
namespace {

constexpr std::string_view kEnvRefusal = "KR_AUTH_SECRET must be a 64-character hexadecimal secret";
constexpr std::string_view kPgRefusal =
    "KR_AUTH_SECRET is required for PostgreSQL deployments so every authorized machine uses the same externally "
    "managed signing key";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The creation of the instance secret is serialised process-wide; a holder
// that ends abnormally leaves the lock unusable.
std::mutex g_instance_lock;
bool g_instance_lock_poisoned = false;

// The last instance secret read, for one handle and sealer. The epoch moves
// on every write of the stored secret, so a read that raced a write is not
// kept.
struct KnownSecret {
  std::uint64_t db_serial = 0;
  const secrets::SecretSealer* sealer = nullptr;
  std::uint64_t epoch = 0;
  Bytes bytes;
};
// Guards g_known and g_epoch together. It is not held during the database read, which is why the
// epoch has to be compared afterwards.
std::mutex g_known_lock;
std::optional<KnownSecret> g_known;
std::uint64_t g_epoch = 0;

std::optional<Bytes> known_secret(const db::DbState& db, const secrets::SecretSealer& sealer, std::uint64_t& epoch) {
  std::lock_guard lock(g_known_lock);
  // Set on a miss too: the caller hands it back to keep_secret, which can then tell whether a
  // write came in between.
  epoch = g_epoch;
  if (g_known && g_known->db_serial == db.serial() && g_known->sealer == &sealer) return g_known->bytes;
  return std::nullopt;
}

void keep_secret(const db::DbState& db, const secrets::SecretSealer& sealer, std::uint64_t epoch, const Bytes& bytes) {
  std::lock_guard lock(g_known_lock);
  // If the read began at epoch 4 and forget_instance_secret has since made it 5, the bytes may
  // predate the write; they are not kept and the next call reads again.
  if (epoch == g_epoch) g_known = KnownSecret{db.serial(), &sealer, epoch, bytes};
}

Bytes read_or_create_instance_secret(db::DbState& db, const secrets::SecretSealer& sealer);

}  // namespace

std::optional<std::string> read_auth_secret_env() {
  const char* v = std::getenv("KR_AUTH_SECRET");
  if (!v) return std::nullopt;
  return std::string(v);
}

// Each pair of digits gives one byte, high digit first: "3a" is 3 * 16 + 10 = 58. The 64-digit
// rule for the environment value is applied by auth_signing_secret before it calls this.
Bytes decode_hex_secret(std::string_view text) {
  std::string t = trim_text(text);
  if (t.size() % 2 != 0) fail("Instance secret is not valid hex");
  Bytes out;
  out.reserve(t.size() / 2);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    int hi = hex_value(t[i]), lo = hex_value(t[i + 1]);
    if (hi < 0 || lo < 0) fail("Instance secret is not valid hex");
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string new_instance_secret() { return to_lower_hex(random_bytes(32)); }

Bytes auth_signing_secret(AuthState& app) {
  // 1. The environment, when set (blank or not UTF-8 counts as unset).
  if (auto env = app.auth_secret_env(); env && valid_utf8(*env)) {
    std::string t = trim_text(*env);
    if (!t.empty()) {
      // A variable that is set but malformed stops here instead of falling through, so a typing
      // error never switches the key to another source unnoticed.
      if (t.size() != 64) fail(std::string(kEnvRefusal));
      for (char c : t)
        if (hex_value(c) < 0) fail(std::string(kEnvRefusal));
      return decode_hex_secret(t);
    }
  }
  // 2. The shop link.
  if (auto link = app.shop_link_secret()) {
    try {
      return decode_hex_secret(*link);
    } catch (const Error&) {
      // Stops as well: going on to this PC's own secret would sign with a different key than the
      // shop's.
      fail("The shop's signing secret is damaged on this PC");
    }
  }
  // 3./4. This PC's own secret, SQLite only.
  if (app.db.dialect() == db::Dialect::Sqlite) return instance_secret(app.db, app.sealer);
  fail(std::string(kPgRefusal));
}

std::optional<Bytes> unseal_instance_secret(const secrets::SecretSealer& sealer, std::string_view stored) {
  try {
    return decode_hex_secret(db::unprotect_database_secret(stored, sealer));
  } catch (const Error&) {
    return std::nullopt;
  }
}

void store_instance_secret(db::DbState& db, const secrets::SecretSealer& sealer, std::string_view hex_text) {
  std::string sealed = db::protect_database_secret(hex_text, sealer);
  // Stored as a JSON string, the form load_instance_secret insists on when it reads the row back.
  db::settings_put(db, kInstanceSecretKey, nlohmann::json(sealed).dump(), now_timestamp_text());
}

std::optional<Bytes> load_instance_secret(db::DbState& db, const secrets::SecretSealer& sealer) {
  auto raw = db::app_setting_read(db, kInstanceSecretKey);
  if (!raw) return std::nullopt;
  nlohmann::json v = kr::parse_json_or_discarded(*raw);
  if (v.is_discarded() || !v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.starts_with("dpapi-machine:") || s.starts_with("aes256-gcm:")) return unseal_instance_secret(sealer, s);
  // A plain value of an earlier release: usable, and sealed in place at once.
  Bytes bytes;
  try {
    bytes = decode_hex_secret(s);
  } catch (const Error&) {
    return std::nullopt;
  }
  store_instance_secret(db, sealer, s);
  return bytes;
}

void forget_instance_secret() {
  std::lock_guard lock(g_known_lock);
  ++g_epoch;
  g_known.reset();
}

Bytes instance_secret(db::DbState& db, const secrets::SecretSealer& sealer) {
  std::uint64_t epoch = 0;
  if (auto known = known_secret(db, sealer, epoch)) return *known;
  Bytes bytes = read_or_create_instance_secret(db, sealer);
  keep_secret(db, sealer, epoch, bytes);
  return bytes;
}

namespace {

Bytes read_or_create_instance_secret(db::DbState& db, const secrets::SecretSealer& sealer) {
  if (auto found = load_instance_secret(db, sealer)) return *found;
  std::unique_lock lock(g_instance_lock);
  if (g_instance_lock_poisoned) fail("Instance secret lock poisoned");
  try {
    if (auto found = load_instance_secret(db, sealer)) return *found;
    // load_instance_secret answers none both for a missing row and for an unusable one; a row that
    // is present means the second case, and the new secret replaces it.
    if (db::app_setting_read(db, kInstanceSecretKey))
      std::cerr << "The signing secret in this database was sealed by another PC; this PC starts its own\n";
    std::string hex = new_instance_secret();
    store_instance_secret(db, sealer, hex);
    return decode_hex_secret(hex);
  } catch (const Error&) {
    // An ordinary Error leaves the lock usable, so a later call may try again; any other exception
    // marks it and later creations are refused.
    throw;
  } catch (...) {
    g_instance_lock_poisoned = true;
    throw;
  }
}

}  // namespace

}  // namespace kr::auth
