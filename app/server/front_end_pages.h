#pragma once
// The phone pages handed to a phone's browser that opens the PC's address
// (the connect screen's QR code leads to "/m"): the embedded front end's
// entry document for "/m" and every path below it, and its files ("/assets/…",
// the icon and the manifest) as they are, with the pages' content security
// policy. Only paths that no route of the API takes come here, and nothing
// here needs a token: these are the same files every window has.
#include <optional>
#include <string_view>

#include "app/server/lan_types.h"

namespace kr::app::server {

std::optional<LanResponse> front_end_page(std::string_view method, std::string_view path);

}  // namespace kr::app::server
