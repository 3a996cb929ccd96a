#include "app/legacy/legacy_history_command.h"

#include "app/command/arg_kinds.h"
#include "app/sales/sale_args.h"
#include "db/legacy/localstorage_sales.h"

namespace kr::app::legacy {

void add_legacy_history_commands(CommandTable& t) {
  // Like sales_create, it takes no session: the front end sends the history
  // once, before anyone signs in to the journal.
  t.add("sales_import_legacy_history", "backups", Mode::Async, reply_sales,
        [](App& app, const std::vector<sales::Sale>& history) {
          return kr::legacy::import_legacy_localstorage_sales(*managed_db(app), history);
        },
        arg::app, arg::sales_list);
}

}  // namespace kr::app::legacy
