#pragma once
// The argument kinds and reply wrappers of the sales records, for the rows of
// the sales commands:
//
//   table.add("sales_create", "sales", Mode::Sync, reply_sale, body, arg::sale, ...);
//
// A record that cannot be read fails the call with the command layer's
// argument error naming the key and the command, then the reader's message.
#include <optional>
#include <string>
#include <vector>

#include "app/command/arg_kinds.h"
#include "app/command/reply.h"
#include "db/sales/cart_json.h"
#include "db/sales/exchange_json.h"
#include "db/sales/register_session_fast.h"
#include "db/sales/sale_draft_json.h"
#include "db/sales/sale_json.h"

namespace kr::app {

namespace arg {
// `sale` of sales_create.
inline constexpr Record sale{"sale", &sales::read_sale_value};
// `sales` of sales_import_legacy_history.
inline constexpr Record sales_list{"sales", &sales::read_sales};
// `payload` of sales_finalize_register_checkout.
inline constexpr Record checkout_payload{"payload", &sales::read_checkout_payload_value};
// `session` of register_save_session.
inline constexpr Record register_session{"session", &sales::read_register_session_value};
// `session` of register_save_session, its carts read straight to their
// stored text, within the bounds on amounts and quantities.
inline constexpr Record register_session_save{"session", &sales::read_held_session_save};
// `replacements` of sales_exchange.
inline constexpr Record replacements{"replacements", &sales::read_replacements_value};
}  // namespace arg

template <class T>
std::string write_record_reply(const T& value) {
  return json::to_json_text(value);
}

inline constexpr Reply<sales::Sale> reply_sale{"reply_sale", &write_record_reply<sales::Sale>};
// sale_find: the sale or null.
inline constexpr Reply<std::optional<sales::Sale>> reply_sale_found{"reply_sale_found",
                                                                    &write_record_reply<std::optional<sales::Sale>>};
inline constexpr Reply<std::vector<sales::Sale>> reply_sales{"reply_sales", &write_record_reply<std::vector<sales::Sale>>};
// register_load_session: the state or null.
inline constexpr Reply<std::optional<sales::RegisterSessionState>> reply_register_session{
    "reply_register_session", &write_record_reply<std::optional<sales::RegisterSessionState>>};

}  // namespace kr::app
