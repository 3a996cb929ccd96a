/*
 * Turns a row selected with kSaleColumns into a Sale by column position, so the indexes must move
 * with that list (18 is stamp_duty, its last column).
 */
#include "db/sales/sale_row.h"

#include "db/error.h"
#include "db/json/record.h"
#include "db/sales/sale_json.h"

namespace kr::sales {

std::optional<std::vector<std::string>> parse_json_column(std::string_view text) {
  try {
    return json::read_text_as<std::vector<std::string>>(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

Sale read_sale_row(const db::Row& row) {
  Sale s;
  {
    // Read outside the try: a failure to read the column reaches the caller, and only an Error
    // from parsing the text becomes a sale without lines.
    const std::string_view items = row.text_view(6);
    try {
      s.items = read_sale_items_text(items);
    } catch (const Error&) {
      s.items.clear();  // a stored list that no longer reads: no lines
    }
  }
  // NULL and text that does not parse both leave refundedItems unset, while a stored [] gives a
  // list that is present but empty.
  if (auto refunded = row.opt_text(16)) s.refundedItems = parse_json_column(*refunded);
  s.id = row.text(0);
  s.timestamp = row.text(1);
  s.registerId = row.opt_text(2);
  s.businessDate = row.opt_text(3);
  s.sessionId = row.opt_text(4);
  s.shiftId = row.opt_text(5);
  s.subtotal = row.real(7);
  s.discount = row.real(8);
  s.discountType = row.opt_text(9);
  s.total = row.real(10);
  s.stampDuty = row.real(18);
  s.paymentMethod = row.text(11);
  s.clientNumber = row.i32(12);
  s.cashierName = row.text(13);
  s.cashierId = row.text(14);
  s.clientId = row.opt_text(15);
  s.fullyRefunded = row.opt_boolean(17);
  return s;
}

Sale read_sale_row_pg(const db::Row& row) { return read_sale_row(row); }

}  // namespace kr::sales
