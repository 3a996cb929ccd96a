#include "app/legacy/legacy_history_command.h"

#include "app/auth/signed_in.h"
#include "app/command/arg_kinds.h"
#include "app/sales/sale_args.h"
#include "db/legacy/localstorage_sales.h"

namespace kr::app::legacy {

void add_legacy_history_commands(CommandTable& t) {
  // The sales are written as the window sends them: only a signed-in
  // person's window may send them. The journal sends the history as it
  // opens, with the session it reads the sales under.
  t.add("sales_import_legacy_history", "backups", Mode::Async, reply_sales,
        [](App& app, const std::vector<sales::Sale>& history, const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return kr::legacy::import_legacy_localstorage_sales(*managed_db(app), history);
        },
        arg::app, arg::sales_list, arg::OptText{"authToken"});
}

}  // namespace kr::app::legacy
