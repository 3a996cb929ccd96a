#pragma once
// The display form of a database target, with any password masked.
#include <string>
#include <string_view>

#include "db/config/types.h"

namespace kr::db {

// A local target: its file path unchanged. A PostgreSQL target:
// redact_connection_text of its URL.
std::string redact_database_url(const DatabaseTarget& target);

// A connection text with every password shown as "***", in each form the
// PostgreSQL client accepts:
//  - a URL "scheme://user:password@host...": "scheme://user:***@host..."
//    (a user without a password, or no "@", stays as it is); a password
//    holding a raw "@" or "/" is masked whole;
//  - "password=" and "sslpassword=" in the URL's query ("?...&password=x");
//  - the same keywords in a "key=value key='quoted value'" text; a text of
//    that kind that cannot be read is masked from the unreadable part on.
// A text that is neither (no "://" and no "=") comes back unchanged.
std::string redact_connection_text(std::string_view text);

}  // namespace kr::db
