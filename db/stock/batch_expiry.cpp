#include "db/stock/batch_expiry.h"

#include "db/util/date_format.h"
#include "db/util/utf8.h"

namespace kr::stock {

namespace {

// A receipt makes one layer per line, in line order, so the receipt's layers
// of an article, oldest first, pair one for one with its lines of that
// article (the pairing a purchase correction keeps them by). One layer alone
// holds every line of its article; a correction can also leave several
// layers under a different number of lines, and then no line is known to be
// this layer's own: the layer alone takes the date.
void date_own_receipt_lines(db::Connection& c, std::int64_t batch_id, const std::string& product_id,
                            const std::optional<std::string>& date) {
  const auto receipt = c.optional(c.render("SELECT purchase_id FROM purchase_batch_links WHERE batch_id = {p1}"),
                                  {batch_id}, [](const db::Row& r) { return r.text(0); });
  if (!receipt) return;
  const auto ids = [](const db::Row& r) { return r.i64(0); };
  const auto layers = c.list(
      c.render("SELECT b.id FROM inventory_batches b JOIN purchase_batch_links l ON l.batch_id = b.id "
               "WHERE l.purchase_id = {p1} AND b.product_id = {p2} ORDER BY b.created_at, b.id"),
      {*receipt, product_id}, ids);
  const auto lines = c.list(
      c.render("SELECT id FROM purchase_items WHERE purchase_id = {p1} AND product_id = {p2} ORDER BY id"),
      {*receipt, product_id}, ids);
  const std::string update = c.render("UPDATE purchase_items SET expiry_date = {p1} WHERE id = {p2}");
  if (layers.size() == 1) {
    for (std::int64_t line : lines) c.execute(update, {date, line});
    return;
  }
  if (layers.size() != lines.size()) return;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i] == batch_id) c.execute(update, {date, lines[i]});
}

}  // namespace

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
    date_own_receipt_lines(c, batch_id, batch->product_id, date);
    return batch->product_id;
  });
}

}  // namespace kr::stock
