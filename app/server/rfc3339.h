#pragma once
// Reading the RFC 3339 times stored by the core ("2024-05-01T10:00:00Z",
// "...T10:00:00.123+02:00").
#include <optional>
#include <string_view>

#include "db/util/clock.h"

namespace kr::app::server {

// None for anything that is not a full RFC 3339 date-time.
std::optional<SystemTime> parse_rfc3339(std::string_view text);

}  // namespace kr::app::server
