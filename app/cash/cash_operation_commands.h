#pragma once
// The commands of cash outside the sale: manual pay-ins and pay-outs and the
// list of movements.
#include <optional>
#include <string>
#include <string_view>

#include "app/command/app_handle.h"
#include "app/command/command_table.h"
#include "db/cash/cash_records.h"

namespace kr::app {

void add_cash_operation_commands(CommandTable& table);

// The right a manual movement of this type needs, checked once by whichever
// transport brings it: a pay-in ("add") the cash-in right, a pay-out
// ("remove") the cash-out right; none for any other type, which nobody
// enters by hand.
std::optional<std::string_view> manual_cash_right(std::string_view type);

// The manual movement of a caller already checked: the window's bound
// register, id "cash-…" and the current time, then the database side. Used by
// cash_create and the LAN route of manual cash, whose client sends a request
// id in place of a movement id of its own.
cash::CashMovement cash_create_db(App& app, const std::string& window, cash::CashMovement m,
                                  const std::optional<std::string>& request_id = std::nullopt);

}  // namespace kr::app
