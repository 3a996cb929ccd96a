#pragma once
// sales_import_legacy_history: the sales history an older front end kept in
// the window's storage, imported once (db/legacy/localstorage_sales.h).
#include "app/command/command_table.h"

namespace kr::app::legacy {

void add_legacy_history_commands(CommandTable& t);

}  // namespace kr::app::legacy
