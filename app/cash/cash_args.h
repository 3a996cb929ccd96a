#pragma once
// The argument kinds and reply wrappers of the cash records, for the rows of
// the cash commands (see app/sales/sale_args.h for the pattern).
#include <optional>
#include <string>
#include <vector>

#include "app/command/arg_kinds.h"
#include "app/command/reply.h"
#include "app/sales/sale_args.h"
#include "db/cash/cash_json.h"
#include "db/cash/closure_json.h"
#include "db/cash/handover_json.h"

namespace kr::app {

namespace arg {
// `movement` of cash_create.
inline constexpr Record cash_movement{"movement", &cash::read_cash_movement_value};
// `transfer` of cash_transfer_create.
inline constexpr Record cash_transfer{"transfer", &cash::read_cash_transfer_value};
// `registers` of closure_finalize.
inline constexpr Record closure_registers{"registers", &cash::read_closure_registers_value};
// `scope` of treasury_summary_get.
inline constexpr Record treasury_scope{"scope", &cash::read_treasury_scope_value};
}  // namespace arg

inline constexpr Reply<cash::CashMovement> reply_cash_movement{"reply_cash_movement",
                                                                &write_record_reply<cash::CashMovement>};
inline constexpr Reply<cash::CashTransfer> reply_cash_transfer{"reply_cash_transfer",
                                                                &write_record_reply<cash::CashTransfer>};
inline constexpr Reply<cash::TreasurySummary> reply_treasury_summary{"reply_treasury_summary",
                                                                      &write_record_reply<cash::TreasurySummary>};
inline constexpr Reply<cash::DayClosure> reply_day_closure{"reply_day_closure", &write_record_reply<cash::DayClosure>};

}  // namespace kr::app
