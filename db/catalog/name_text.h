#pragma once
// The two name forms the catalogue matches on: the display form (white space
// collapsed) and the key form (display form in Unicode lower case). Family,
// brand and aisle rows are unique by the key form, so two spellings that
// differ only in case or spacing name the same row.
#include <string>
#include <string_view>

namespace kr::db::catalog {

// Every run of Unicode white space becomes one blank; none at either end.
std::string collapse_spaces(std::string_view text);
// collapse_spaces, then Unicode lower case; accents are kept.
std::string normalize_name(std::string_view text);

}  // namespace kr::db::catalog
