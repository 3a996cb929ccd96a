#pragma once
// Whether this process runs as a shop's phone. Only a phone keeps a mirror
// of a shop: on a PC the mirror commands would replace the working database
// unchecked, so they answer "phone:unavailable" there and write nothing.
namespace kr::phone {

bool phone_mode_enabled();
// Set once by the command line, before any command runs.
void set_phone_mode(bool on);

}  // namespace kr::phone
