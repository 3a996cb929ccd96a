/*
 * Cuts the SHA-256 digest text to n characters; a larger n keeps it whole.
 */
#include "app/server/lan_json.h"

#include "db/util/sha256.h"

namespace kr::app::server {

std::string content_tag(std::string_view bytes, std::size_t n) { return sha256_digest(bytes).substr(0, n); }

}  // namespace kr::app::server
