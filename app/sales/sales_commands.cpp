/*
 * Fills the command table with the sales commands. Checkout and quick sale have their rows here,
 * with bodies that forward to functions declared elsewhere; the other rows come from the add
 * functions called at the end.
 */
#include "app/sales/sales_commands.h"

#include "app/sales/exchange_command.h"
#include "app/sales/refund_commands.h"
#include "app/sales/return_list_commands.h"
#include "app/sales/register_checkout.h"
#include "app/sales/sale_args.h"
#include "app/sales/sale_on_account_command.h"
#include "app/sales/sales_read_commands.h"

namespace kr::app {

void add_sales_commands(CommandTable& t) {
  t.add("sales_finalize_register_checkout", "sales", Mode::Sync, reply_sale,
        [](App& app, const std::string& window, const sales::FinalizeRegisterCheckoutPayload& payload) {
          return finalize_register_checkout(app, window, payload);
        },
        arg::app, arg::window, arg::checkout_payload);
  // The body owns its sale and moves it on, so forwarding makes no further copy of the record.
  t.add("sales_create", "sales", Mode::Sync, reply_sale,
        [](App& app, const std::string& window, sales::Sale sale, const std::string& token) {
          return create_quick_sale(app, window, std::move(sale), token);
        },
        arg::app, arg::window, arg::sale, arg::Text{"authToken"});
  add_sales_read_commands(t);
  add_sale_on_account_command(t);
  add_refund_commands(t);
  add_exchange_command(t);
  add_return_list_commands(t);
}

}  // namespace kr::app
