#pragma once
// The shop's document-reading settings: the key of the outside reading
// service and the model to ask. Kept in app_settings under
// "document-scan-v1" as {"apiKey": "aes256-gcm:<hex>", "model": "..."}.
//
// The key is the shop's secret. It is sealed with AES-256-GCM under a key
// derived (HKDF-SHA256, info "document-scan") from the shop's signing
// secret, so every till of the shop opens it and a copy of the database
// alone does not. It leaves the core only in the Authorization header of a
// request to the service: no reply, log line or LAN answer carries it.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/auth/auth_state.h"

namespace kr::scan {

inline constexpr std::string_view kDocumentScanKey = "document-scan-v1";
inline constexpr std::string_view kAutoModel = "auto";
inline constexpr std::string_view kSealedPrefix = "aes256-gcm:";
// Keys and model names of the service are short; anything longer is a
// mistake (a pasted page), not a key.
inline constexpr std::size_t kMaxKeyLength = 512;
inline constexpr std::size_t kMaxModelLength = 200;

// What a window may know of the settings.
struct ScanSettingsView {
  bool configured = false;
  std::string model{kAutoModel};
};
nlohmann::json scan_settings_view_json(const ScanSettingsView& v);

// The stored settings with the key opened; the key is empty when none is
// stored or the stored one no longer opens (the signing secret changed).
struct ScanSettings {
  std::string api_key;
  std::string model{kAutoModel};
};

ScanSettings load_scan_settings(auth::AuthState& app);
ScanSettingsView scan_settings_view(auth::AuthState& app);

// A key or model as typed: trimmed; "Clé de lecture invalide" /
// "Modèle de lecture invalide" for control characters, blanks inside or an
// over-long text (they would end up in a request header or body).
std::string normalise_api_key(std::string_view key);
std::string normalise_model(std::string_view model);

// document_scan_settings_save: a manager's. `api_key` none keeps the stored
// key, "" clears it. Writes nothing on any refusal.
ScanSettingsView save_scan_settings(auth::AuthState& app, const std::optional<std::string>& api_key,
                                    const std::optional<std::string>& model, const std::optional<std::string>& token);

// A record written by an earlier front end with the key in clear is sealed
// in place; never fails (a shop without a signing secret keeps it as it is
// until one exists). True when it rewrote the record.
bool seal_clear_scan_key(auth::AuthState& app);

// The sealing itself, for the tests of the record's format.
std::string seal_api_key(auth::AuthState& app, std::string_view clear);
// none when the text is not a sealed key or does not open.
std::optional<std::string> open_api_key(auth::AuthState& app, std::string_view sealed);

}  // namespace kr::scan
