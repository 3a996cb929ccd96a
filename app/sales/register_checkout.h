#pragma once
// The till's checkout: the caller, the calling window's register, the
// business day, the cashier's own work session, the server's totals and
// stamp duty, the drawer's cash movement, then one transaction for the sale
// and the till's new state (checkout_post). Once per attempt id: the same
// payload again answers the stored sale and writes nothing.
#include <string>

#include "app/command/app_handle.h"
#include "db/sales/sale.h"
#include "db/sales/sale_draft.h"

namespace kr::app {

// Refusals as coded texts (the writer's errors after refusal_normalize);
// "kr:session.not-yours" also when the draft's cashier is not the caller,
// whose name is the one recorded. The lines and the ticket discount are
// checked against the articles with the caller's own rights (free price,
// discount, gift); the quick sale, which has no session, with none.
sales::Sale finalize_register_checkout(App& app, const std::string& window,
                                       const sales::FinalizeRegisterCheckoutPayload& payload);

// The quick sale: the caller's session (its account is the seller, its
// rights price the lines), the window's register, a date of the register's
// current day when one is given, a new id and the time when blank, the
// server's totals, no cash movement. Replays a stored identical sale.
sales::Sale create_quick_sale(App& app, const std::string& window, sales::Sale sale, const std::string& token);

}  // namespace kr::app
