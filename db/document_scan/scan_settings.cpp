#include "db/document_scan/scan_settings.h"

#include <algorithm>

#include "db/auth/crypto_text.h"
#include "db/auth/session_check.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/secrets/aes_gcm_blob.h"
#include "db/settings/app_settings.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::scan {
namespace {

// HKDF-SHA256 (RFC 5869) with an empty salt, 32 bytes out: one expand block.
secrets::MachineKey derive_scan_key(const auth::Bytes& ikm) {
  const auth::Bytes zero_salt(32, 0);
  const auth::Bytes prk =
      auth::hmac_sha256_bytes(zero_salt, std::string_view(reinterpret_cast<const char*>(ikm.data()), ikm.size()));
  std::string info = "document-scan";
  info.push_back('\x01');
  const auth::Bytes okm = auth::hmac_sha256_bytes(prk, info);
  secrets::MachineKey key{};
  std::copy_n(okm.begin(), key.size(), key.begin());
  return key;
}

secrets::MachineKey scan_key(auth::AuthState& app) { return derive_scan_key(auth::auth_signing_secret(app)); }

// The stored record as an object (anything else counts as empty).
nlohmann::json record_of(const std::optional<std::string>& raw) {
  if (!raw) return nlohmann::json::object();
  nlohmann::json v = parse_json_or_discarded(*raw);
  if (v.is_discarded() || !v.is_object()) return nlohmann::json::object();
  return v;
}

nlohmann::json stored_record(auth::AuthState& app) { return record_of(db::app_setting_read(app.db, kDocumentScanKey)); }

std::string text_member(const nlohmann::json& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || !it->is_string()) return {};
  return auth::trim_text(it->get<std::string>());
}

std::string model_of(const nlohmann::json& record) {
  std::string m = text_member(record, "model");
  return m.empty() ? std::string(kAutoModel) : m;
}

// Printable ASCII only: a key or model goes into a request header or body.
bool printable_token(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string record_text(const std::string& sealed_key, const std::string& model) {
  return kr::json::json_value_text(nlohmann::json{{"apiKey", sealed_key}, {"model", model}});
}

void write_record(auth::AuthState& app, const std::string& sealed_key, const std::string& model) {
  db::settings_put(app.db, kDocumentScanKey, record_text(sealed_key, model), now_timestamp_text());
}

std::string seal_with(const secrets::MachineKey& key, std::string_view clear) {
  const std::string blob = secrets::gcm_seal(key, clear);
  return std::string(kSealedPrefix) +
         auth::to_lower_hex(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size());
}

std::optional<std::string> open_with(const secrets::MachineKey& key, std::string_view sealed) {
  if (!sealed.starts_with(kSealedPrefix)) return std::nullopt;
  try {
    auth::Bytes blob = auth::decode_hex_secret(sealed.substr(kSealedPrefix.size()));
    return secrets::gcm_unseal(key, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

nlohmann::json scan_settings_view_json(const ScanSettingsView& v) {
  nlohmann::ordered_json j;
  j["configured"] = v.configured;
  j["model"] = v.model;
  return nlohmann::json::parse(j.dump());
}

std::string seal_api_key(auth::AuthState& app, std::string_view clear) { return seal_with(scan_key(app), clear); }

std::optional<std::string> open_api_key(auth::AuthState& app, std::string_view sealed) {
  if (!sealed.starts_with(kSealedPrefix)) return std::nullopt;
  try {
    return open_with(scan_key(app), sealed);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string normalise_api_key(std::string_view key) {
  std::string k = auth::trim_text(key);
  if (k.size() > kMaxKeyLength || !printable_token(k)) fail("Clé de lecture invalide");
  return k;
}

std::string normalise_model(std::string_view model) {
  std::string m = auth::trim_text(model);
  if (m.empty()) return std::string(kAutoModel);
  if (m.size() > kMaxModelLength || !printable_token(m)) fail("Modèle de lecture invalide");
  return m;
}

ScanSettings load_scan_settings(auth::AuthState& app) {
  const nlohmann::json record = stored_record(app);
  ScanSettings s;
  s.model = model_of(record);
  const std::string stored = text_member(record, "apiKey");
  if (stored.empty()) return s;
  if (stored.starts_with(kSealedPrefix)) {
    // A key that no longer opens (the shop's signing secret changed) is no
    // key: the manager enters it again.
    if (auto clear = open_api_key(app, stored)) s.api_key = *clear;
    return s;
  }
  // A clear key of an earlier front end: usable, and sealed in place.
  try {
    s.api_key = normalise_api_key(stored);
  } catch (const Error&) {
    s.api_key.clear();
  }
  seal_clear_scan_key(app);
  return s;
}

ScanSettingsView scan_settings_view(auth::AuthState& app) {
  ScanSettings s = load_scan_settings(app);
  return ScanSettingsView{!s.api_key.empty(), s.model};
}

ScanSettingsView save_scan_settings(auth::AuthState& app, const std::optional<std::string>& api_key,
                                    const std::optional<std::string>& model, const std::optional<std::string>& token) {
  if (!token) fail("Authentification requise");
  auth::SessionUser caller = auth::require_session_user(app, *token);
  if (!auth::is_manager(caller)) fail("Seul un responsable peut modifier ce réglage");
  const std::string new_model = normalise_model(model.value_or(""));
  std::string sealed;
  if (api_key) {
    const std::string clear = normalise_api_key(*api_key);
    if (!clear.empty()) sealed = seal_api_key(app, clear);
    write_record(app, sealed, new_model);
    return ScanSettingsView{!sealed.empty(), new_model};
  }
  // The key kept is the one stored when this write replaces the record, read
  // under its lock: one read before could be older than another manager's
  // new key, which this write would then put back. The sealing key is
  // derived first, as it may need the database.
  std::optional<secrets::MachineKey> key;
  std::string no_key;
  try {
    key = scan_key(app);
  } catch (const Error& e) {
    no_key = e.what();
  }
  app.db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    const std::string now = now_timestamp_text();
    const nlohmann::json record = record_of(db::app_setting_read_to_write(c, kDocumentScanKey, now));
    const std::string stored = text_member(record, "apiKey");
    std::string clear;
    if (stored.starts_with(kSealedPrefix)) {
      if (key) clear = open_with(*key, stored).value_or("");
    } else {
      // A clear key of an earlier front end is sealed now.
      try {
        clear = normalise_api_key(stored);
      } catch (const Error&) {
        clear.clear();
      }
    }
    if (!clear.empty()) {
      if (!key) fail(no_key);
      sealed = seal_with(*key, clear);
    }
    db::settings_put(c, kDocumentScanKey, record_text(sealed, new_model), now);
  });
  return ScanSettingsView{!sealed.empty(), new_model};
}

bool seal_clear_scan_key(auth::AuthState& app) {
  try {
    const nlohmann::json record = stored_record(app);
    const std::string stored = text_member(record, "apiKey");
    if (stored.empty() || stored.starts_with(kSealedPrefix)) return false;
    // A clear value that could not be a key is dropped rather than kept.
    std::string clear;
    try {
      clear = normalise_api_key(stored);
    } catch (const Error&) {
      clear.clear();
    }
    const std::string sealed = clear.empty() ? std::string() : seal_api_key(app, clear);
    write_record(app, sealed, model_of(record));
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace kr::scan
