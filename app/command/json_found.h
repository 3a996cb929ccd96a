#pragma once
// The command layer names found JSON values as the record readers do; the
// helpers live with the record framework in db/json/found.h.
#include "db/json/found.h"

namespace kr::app {
using json::describe_found;
using json::float_text;
using json::quoted_text;
using json::type_message;
using json::value_message;
}  // namespace kr::app
