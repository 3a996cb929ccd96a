#include "db/stock/batch_expiry.h"

#include "db/util/date_format.h"
#include "db/util/utf8.h"

namespace kr::stock {

std::string batch_expiry_update(db::DbState& db, std::int64_t batch_id, const std::optional<std::string>& expiry_date) {
  std::optional<std::string> date;
  if (expiry_date) {
    const std::string trimmed(trim_unicode_white_space(*expiry_date));
    if (!trimmed.empty()) {
      try {
        parse_date_with_format(trimmed, "%Y-%m-%d");
      } catch (const Error&) {
        fail("Date de péremption invalide");
      }
      date = trimmed;
    }
  }
  return db.transact([&](db::Connection& c) {
    struct Batch {
      std::string product_id;
      double remaining;
    };
    auto batch = c.optional(
        c.pick("SELECT product_id, remaining_quantity FROM inventory_batches WHERE id = ?1",
               "SELECT product_id, remaining_quantity FROM inventory_batches WHERE id = $1 FOR UPDATE"),
        {batch_id}, [](const db::Row& r) { return Batch{r.text(0), r.real(1)}; });
    if (!batch) fail("Lot introuvable");
    if (batch->remaining <= 0.0001) fail("Ce lot est épuisé : sa date ne se corrige plus");
    c.execute(c.render("UPDATE inventory_batches SET expiry_date = {p1} WHERE id = {p2}"), {date, batch_id});
    c.execute(c.render("UPDATE purchase_items SET expiry_date = {p1} WHERE product_id = {p2} "
                       "AND purchase_id = (SELECT purchase_id FROM purchase_batch_links WHERE batch_id = {p3})"),
              {date, batch->product_id, batch_id});
    return batch->product_id;
  });
}

}  // namespace kr::stock
