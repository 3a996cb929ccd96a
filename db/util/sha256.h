#pragma once
// SHA-256 digests of attachments, print jobs and imported statements.
#include <span>
#include <string>
#include <string_view>

namespace kr {

// The digest as 64 lowercase hexadecimal characters.
std::string sha256_digest(std::span<const unsigned char> bytes);
std::string sha256_digest(std::string_view bytes);

}  // namespace kr
