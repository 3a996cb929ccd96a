#pragma once
// Where updates come from and how they are trusted: the manifest address,
// the build's release identifier, the public key that signs packages and an
// extra certificate authority for the update server. Each comes from a build
// setting and may be replaced from the environment (a shop's mirror, tests);
// replacing one never turns a check off.
#include <optional>
#include <string>

namespace kr::app::update {

// The built-in values (build settings).
std::string built_in_update_base();
std::string built_in_release_id();
std::string built_in_update_pubkey();

// The build's release identifier.
std::string release_id_from_manifest();

// The update address, base + "/" + release id + "/latest.json", parsed;
// throws kr::Error("Adresse de mise à jour invalide : " + reason). The base
// is KR_UPDATE_URL when it is not blank, else the built-in address; trailing
// "/" are removed.
std::string update_endpoint_url();

// The minisign public key (the key file in base64, or its one-line key):
// KR_UPDATE_PUBKEY when not blank, else the built-in key; empty when neither
// is set.
std::string update_pubkey();

// KR_UPDATE_CA_FILE: an authority trusted for the update server besides the
// system's own.
std::optional<std::string> update_ca_file();

}  // namespace kr::app::update
