#pragma once
// The base64 reader of the phone mirror: the standard alphabet, white space
// dropped wherever it stands, so a snapshot broken into lines of 76
// characters decodes as one. The padding rule is the lenient one the phone's
// own reader follows: "=" ends a group wherever the group stands, and an "="
// inside a group reads as zero bits.
#include <optional>
#include <string_view>
#include <vector>

namespace kr::db {

// The decoded bytes, or nothing when the text (without its white space) is
// not a whole number of four-character groups of the alphabet and "=".
std::optional<std::vector<unsigned char>> base64_decode_standard(std::string_view text);

}  // namespace kr::db
