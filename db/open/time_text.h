#pragma once
// The opening's own time-stamp form: RFC 3339 in UTC with only as many
// fraction digits as the time needs (none, 3, 6 or 9) and the offset written
// "+00:00", e.g. "2024-05-01T08:30:00.120+00:00". The stored profile and the
// one-time steps of the catalogue carry it.
#include <string>

#include "db/util/clock.h"

namespace kr::db {

std::string rfc3339_auto(SystemTime t);
inline std::string rfc3339_auto_now() { return rfc3339_auto(now()); }

}  // namespace kr::db
