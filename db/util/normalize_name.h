#pragma once
// Names compared for matching (products, families, brands, aisles): the text
// cut into words at every Unicode white-space character, empty pieces
// dropped, the words joined with one blank, then lower-cased by the full
// Unicode rules (Greek final sigma included). Accents and every other
// character stay as they are.
#include <string>
#include <string_view>

namespace kr {

// Bytes that are not well-formed UTF-8 are kept unchanged.
std::string normalize_name(std::string_view text);

}  // namespace kr
