/*
 * Closes the document a sale came from and links it to that sale, within the caller's transaction.
 * The prefix of the id picks the table: repair tickets in one helper, orders and proformas in the
 * other. Both helpers take the same path: read the row, answer true if it already bears this
 * sale's id, turn away a row that is gone or no longer open, then write the new status together
 * with the sale's id. The two public functions differ only in the `strict` flag they pass, which
 * decides whether turning away means failing or answering false.
 */
#include "db/sales/source_document.h"

#include <optional>

#include "db/error.h"
#include "db/util/coded_text.h"

namespace kr::sales {
namespace {

// Whether the ticket is (now) returned with this sale; a ticket gone or
// closed by another fails when `strict`, else answers false.
bool repair_return_on_sale(db::Connection& c, const std::string& ticket_id, const std::string& sale_id,
                           const std::string& now, bool strict) {
  // Filled by position from the SELECT below, so the members must keep the order of its columns.
  // sale_id is optional because the column is NULL until a sale returns the ticket.
  struct Ticket {
    std::string number, status;
    std::optional<std::string> sale_id;
  };
  // On PostgreSQL, FOR UPDATE makes a second till wait here until the first one's transaction
  // ends; it then reads the status the first one left, so two sales cannot both find the ticket
  // open. SQLite has no such clause and lets one connection write at a time.
  auto t = c.optional(c.pick("SELECT number, status, sale_id FROM repair_tickets WHERE id = ?1",
                             "SELECT number, status, sale_id FROM repair_tickets WHERE id = $1 FOR UPDATE"),
                      {ticket_id}, [](const db::Row& r) { return Ticket{r.text(0), r.text(1), r.opt_text(2)}; });
  // fail must not return, since the code below reads through the optional, which is empty here.
  if (!t) {
    if (!strict) return false;
    fail("Cette fiche de réparation n’existe plus");
  }
  // Makes a repeated call for the same sale harmless. It has to come before the status check: the
  // ticket is then already 'returned' and would be refused as closed by its own sale. A NULL
  // sale_id equals no text, so an unsold ticket goes on to the check.
  if (t->sale_id == sale_id) return true;
  // The three open states are listed, so any other status counts as closed. For example, a ticket
  // returned with sale A and now offered to sale B gives the error with the ticket's number when
  // strict, and false without any write otherwise.
  if (t->status != "received" && t->status != "in_repair" && t->status != "ready") {
    if (!strict) return false;
    fail("La réparation " + t->number + " est déjà rendue ou annulée");
  }
  // The values are bound by position: p1 is `now`, p2 the sale, p3 the ticket. Using p1 twice
  // gives returned_at and updated_at the same time. Status and sale_id change in one statement,
  // which the repeat check above depends on.
  c.execute(c.render("UPDATE repair_tickets SET status = 'returned', returned_at = {p1}, sale_id = {p2}, "
                     "updated_at = {p1} WHERE id = {p3}"),
            {now, sale_id, ticket_id});
  return true;
}

// The counterpart for sales_documents. Unlike a repair ticket, the row's kind decides both which
// statuses are open and which final status it gets.
bool sales_document_convert(db::Connection& c, const std::string& doc_id, const std::string& sale_id,
                            const std::string& now, bool strict) {
  // Again filled by position from the query. `converted` is the sale that already settled the
  // document, none while it is open.
  struct Doc {
    std::string kind, status;
    std::optional<std::string> converted;
  };
  // Locked on PostgreSQL for the same reason as the repair ticket: the status checked below must
  // still hold when the UPDATE runs.
  auto d = c.optional(
      c.pick("SELECT kind, status, converted_sale_id FROM sales_documents WHERE id = ?1",
             "SELECT kind, status, converted_sale_id FROM sales_documents WHERE id = $1 FOR UPDATE"),
      {doc_id}, [](const db::Row& r) { return Doc{r.text(0), r.text(1), r.opt_text(2)}; });
  if (!d) {
    if (!strict) return false;
    fail(coded_error("document.gone"));
  }
  // Must precede the choice of status: a document settled by this sale is already 'fulfilled' or
  // 'converted', and neither is an open status below.
  if (d->converted == sale_id) return true;
  // Stays empty only until one of the two open cases sets it; the other branches leave the
  // function, so the UPDATE never writes an empty status.
  std::string next;
  // The open statuses depend on the kind: a 'confirmed' order becomes 'fulfilled' and an
  // 'accepted' proforma becomes 'converted', but an order with status 'sent' counts as closed,
  // since 'sent' is open only for a proforma. A document of any other kind is turned away in the
  // same manner, whatever its status.
  if (d->kind == "order" && (d->status == "draft" || d->status == "confirmed" || d->status == "ready"))
    next = "fulfilled";
  else if (d->kind == "proforma" && (d->status == "draft" || d->status == "sent" || d->status == "accepted"))
    next = "converted";
  else if (!strict)
    return false;
  else
    fail(coded_error("document.closed"));
  // p3 is bound once and used for both converted_at and updated_at, so the two times agree.
  // converted_sale_id is what a repeated call for this sale recognises.
  c.execute(c.render("UPDATE sales_documents SET status = {p1}, converted_sale_id = {p2}, converted_at = {p3}, "
                     "updated_at = {p3} WHERE id = {p4}"),
            {next, sale_id, now, doc_id});
  return true;
}

}  // namespace

// The helpers' answer can be dropped here: in strict mode they either return true or fail, and a
// failure leaves it to the caller's transaction to undo the sale.
void settle_source_document(db::Connection& c, const std::string& document_id, const std::string& sale_id,
                            const std::string& now) {
  // The prefix alone decides, without looking in both tables: "repair-7" is sought only among the
  // repair tickets, and an id without the prefix only among the sales documents. An empty id also
  // goes to the latter.
  if (document_id.starts_with("repair-"))
    repair_return_on_sale(c, document_id, sale_id, now, true);
  else
    sales_document_convert(c, document_id, sale_id, now, true);
}

// Passes strict as false, so a document that is gone or closed gives false and nothing is written.
// Database errors are not caught here and still reach the caller.
bool settle_source_document_if_open(db::Connection& c, const std::string& document_id, const std::string& sale_id,
                                    const std::string& now) {
  if (document_id.starts_with("repair-")) return repair_return_on_sale(c, document_id, sale_id, now, false);
  return sales_document_convert(c, document_id, sale_id, now, false);
}

}  // namespace kr::sales
