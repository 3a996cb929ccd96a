#pragma once
// Turning a web view's request path into text the file table can be searched with.
#include <string>
#include <string_view>

namespace kr::app::assets {

// Replaces every ill-formed UTF-8 sequence with U+FFFD, one replacement per
// maximal ill-formed subpart (the usual "lossy" decoding of browsers).
std::string utf8_lossy(std::string_view bytes);

// Decodes %XX escapes (either case of hex digit). A "%" not followed by two
// hex digits stays as it is. The decoded bytes are then made valid UTF-8 with
// utf8_lossy, so "%FF" becomes U+FFFD. "+" is not a space in a path.
std::string percent_decode_lossy(std::string_view path);

}  // namespace kr::app::assets
