#pragma once
// Asking the update server whether a newer release is offered to this PC.
// The manifest at the update address names, per platform, the package's
// https address and its minisign signature; only a version strictly higher
// than the running one, with an entry for this platform, is an update.
#include <optional>
#include <string>

namespace kr::app::update {

inline constexpr const char* kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* kUnreachable = "Impossible de joindre le serveur de mises à jour : ";

struct OfferedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // RFC 3339 with its offset
  std::string url;                  // the package, https
  std::string signature;            // base64 of a minisign signature file
};

struct UpdateCheckResult {
  std::string current_version;
  std::optional<OfferedUpdate> update;
};

// This PC's key in the manifest's "platforms": "linux-" + machine name.
std::string update_platform_key();

// Whether `a` is a strictly higher semantic version than `b`; throws
// kr::Error naming the version that is not one.
bool version_newer(const std::string& a, const std::string& b);

// Reads a manifest (already fetched) for `current`; throws kr::Error with
// the reason.
std::optional<OfferedUpdate> read_update_manifest(const std::string& text, const std::string& current);

// The whole check: the address, the key, the request, the manifest. Errors
// carry the command's texts.
std::optional<OfferedUpdate> check_for_update(const std::string& current_version);

std::string write_update_check_result(const UpdateCheckResult& result);
std::string write_update_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace kr::app::update
