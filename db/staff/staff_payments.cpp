#include "db/staff/staff_payments.h"

#include "db/error.h"
#include "db/staff/staff_tx.h"
#include "db/util/ids.h"

namespace kr::staff {

StaffPayment staff_payment_row(const db::Row& r) {
  auto text = [&](int i) {
    auto v = r.opt_text(i);
    return v ? *v : std::string();
  };
  auto amount = r.opt_real(5);
  return StaffPayment{text(0),       text(1),       text(2),        text(3),        r.opt_text(4),
                      amount ? *amount : 0.0,       r.opt_text(6),  r.opt_text(7),  r.opt_text(8),
                      text(9),       text(10),      text(11),       r.opt_text(12), r.opt_text(13),
                      r.opt_text(14)};
}

std::string staff_payment_id() { return "staffpay-" + now_unix_text() + "-" + unique_id_suffix(); }

StaffPayment staff_payment_read(db::Connection& c, const std::string& id) {
  auto p = c.optional(c.render("SELECT " + std::string(kStaffPaymentColumns) + " FROM staff_payments WHERE id={p1}"),
                      {id}, staff_payment_row);
  if (!p) fail("Paiement introuvable");
  return std::move(*p);
}

}  // namespace kr::staff
