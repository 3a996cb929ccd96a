#pragma once
// Standard base64 as a phone's front end makes the pieces of a snapshot:
// with "=" padding, broken by a line feed every 76 characters.
#include <string>
#include <string_view>

namespace kr::test {

std::string base64_lines(std::string_view bytes);

}  // namespace kr::test
