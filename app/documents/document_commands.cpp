/*
 * Binds the document command names to handlers, each row holding a reply writer, a handler and the
 * argument readers that fill the handler's parameters. A handler finds out who is calling, takes
 * the managed database and passes the work to a documents function, whose result the reply writer
 * turns into text. Fiscal documents and delivery notes pass through one shared gate, and a manager
 * check follows it for credit notes, voids and cancels. Quotes and orders ask for a signed-in user
 * only. The caller's check comes before the documents function in every handler, and that order
 * must stay when one is changed.
 */
#include "app/documents/document_commands.h"

#include <algorithm>

#include "app/auth/auth_context.h"
#include "app/auth/signed_in.h"
#include "app/sales/sale_args.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/documents/delivery_note.h"
#include "db/documents/fiscal_issue.h"
#include "db/documents/sales_document.h"
#include "db/error.h"
#include "db/store_profile/store_profile.h"

namespace kr::app {
namespace {

using documents::DeliveryNote;
using documents::FiscalDocument;
using documents::SalesDocument;

// The reader's result reaches delivery_note_issue as a vector taken by value, which that handler
// then moves into its request.
inline constexpr arg::Record delivery_drafts{"lines", &documents::read_delivery_drafts};
inline constexpr arg::Record sales_document_arg{"document", &documents::read_sales_document_value};

inline constexpr Reply<FiscalDocument> reply_fiscal_document{"reply_fiscal_document",
                                                             &write_record_reply<FiscalDocument>};
// A year of documents runs to megabytes. Documents are alike in size, so once
// the first is written the text is given room for all of them at once
// instead of growing by doubling (each doubling copies all written so far).
std::string write_fiscal_documents_reply(const std::vector<FiscalDocument>& docs) {
  // An empty list skips the loop and gives "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (i > 0) out += ',';
    // Appends to out, so after the first pass out.size() is the first document plus the bracket.
    // With 1000 documents and 2048 bytes so far, the room asked for is 2048 * 1000 / 4 * 5 + 64 =
    // 2,560,064 bytes: a quarter above the plain estimate, for commas and longer documents.
    json::Codec<FiscalDocument>::write(out, docs[i]);
    // At most 64 MiB up front: an unusually large first document must not
    // reserve for all the others; past the room the text grows as usual.
    if (i == 0) out.reserve(std::min<std::size_t>(out.size() * docs.size() / 4 * 5 + 64, std::size_t{64} << 20));
  }
  out += ']';
  return out;
}
inline constexpr Reply<std::vector<FiscalDocument>> reply_fiscal_documents{"reply_fiscal_documents",
                                                                           &write_fiscal_documents_reply};
inline constexpr Reply<documents::FiscalPrintReply> reply_fiscal_print{
    "reply_fiscal_print", &write_record_reply<documents::FiscalPrintReply>};
inline constexpr Reply<DeliveryNote> reply_delivery_note{"reply_delivery_note", &write_record_reply<DeliveryNote>};
inline constexpr Reply<std::vector<DeliveryNote>> reply_delivery_notes{
    "reply_delivery_notes", &write_record_reply<std::vector<DeliveryNote>>};
inline constexpr Reply<SalesDocument> reply_sales_document{"reply_sales_document",
                                                           &write_record_reply<SalesDocument>};
inline constexpr Reply<std::vector<SalesDocument>> reply_sales_documents{
    "reply_sales_documents", &write_record_reply<std::vector<SalesDocument>>};

// Returns the session's user, so that handlers which write can pass on the id and name from the
// session instead of taking them from the request. The list handlers drop the result and use the
// call as a check alone.
auth::SessionUser fiscal_access_gate(const App& app, const std::string& token) {
  return require_any_right(app, token, {auth::perm::kViewSalesHistory}, "Vous n’avez pas accès aux documents fiscaux");
}

// Works on the user the gate returned, so it can only come after it. The role is compared exactly:
// "Manager" with a capital would be refused. Each caller brings its own refusal text.
void require_manager(const auth::SessionUser& u, const char* refusal) {
  if (u.role != "manager") fail(refusal);
}

// Takes the database rather than the app, so that a caller reads the store profile through the
// handle it already holds. Used where a document is issued from a sale: the invoice and the
// delivery note.
seller::FiscalSellerIdentity checked_seller(db::DbState& db) {
  return seller::fiscal_seller_check(db::active_store_profile(db));
}

}  // namespace

void add_document_commands(CommandTable& t) {
  // The readers at the end of a row stand in the order of the handler's parameters. Sale id and
  // token are both strings, so swapping their readers would still compile and would pass the token
  // as the sale. The rows that write are Sync; the three lists are Async.
  t.add("fiscal_invoice_issue", "documents", Mode::Sync, reply_fiscal_document,
        [](App& app, const std::string& sale_id, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto u = fiscal_access_gate(app, token);
          // Held in a local because two calls use it, the seller check and the post.
          auto db = managed_db(app);
          // checked_seller is evaluated as an argument, so if it throws, fiscal_invoice_post is
          // never entered.
          return documents::fiscal_invoice_post(*db, sale_id, u.id, u.name, checked_seller(*db), request_id);
        },
        arg::app, arg::Text{"saleId"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("fiscal_documents_list", "documents", Mode::Async, reply_fiscal_documents,
        [](App& app, const std::string& token) {
          fiscal_access_gate(app, token);
          // The handle is a temporary that lives to the end of the full expression, hence through
          // the whole read.
          return documents::fiscal_documents_read(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("fiscal_credit_note_issue", "documents", Mode::Sync, reply_fiscal_document,
        [](App& app, const std::string& invoice_id, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto u = fiscal_access_gate(app, token);
          require_manager(u, "Seul un responsable peut émettre un avoir");
          // Unlike the invoice, a credit note is posted without a seller identity; it gets the id
          // of the invoice it refers to.
          return documents::fiscal_credit_note_post(*managed_db(app), invoice_id, u.id, u.name, request_id);
        },
        arg::app, arg::Text{"invoiceId"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("fiscal_document_void", "documents", Mode::Sync, reply_fiscal_document,
        [](App& app, const std::string& id, const std::string& reason, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto u = fiscal_access_gate(app, token);
          require_manager(u, "Seul un responsable peut annuler un document fiscal");
          return documents::fiscal_document_void_post(*managed_db(app), id, reason, u.id, u.name, request_id);
        },
        arg::app, arg::Text{"documentId"}, arg::Text{"reason"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("fiscal_document_record_print", "documents", Mode::Sync, reply_fiscal_print,
        [](App& app, const std::string& id, const std::string& token, const std::optional<std::string>& request_id) {
          const auto u = fiscal_access_gate(app, token);
          // No manager check here: the right to view the sales history is enough to record a
          // print.
          return documents::fiscal_print_record(*managed_db(app), id, u.id, u.name, request_id);
        },
        arg::app, arg::Text{"documentId"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("delivery_note_issue", "documents", Mode::Sync, reply_delivery_note,
        [](App& app, const std::string& sale_id, std::vector<documents::DeliveryNoteLineDraft> drafts,
           const std::string& note, const std::optional<std::string>& driver,
           const std::optional<std::string>& vehicle, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto u = fiscal_access_gate(app, token);
          auto db = managed_db(app);
          const auto seller = checked_seller(*db);
          // The fields are filled by position, so this order must follow the struct's members. A
          // missing driver or vehicle becomes an empty text, which makes it the same as one sent
          // empty, while request_id stays optional.
          documents::DeliveryNoteRequest req{sale_id, std::move(drafts), note,   driver.value_or(""),
                                             vehicle.value_or(""), u.id,  u.name, request_id};
          return documents::delivery_note_post(*db, req, seller);
        },
        arg::app, arg::Text{"saleId"}, delivery_drafts, arg::Text{"note"}, arg::OptText{"driver"},
        arg::OptText{"vehicle"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("delivery_notes_list", "documents", Mode::Async, reply_delivery_notes,
        [](App& app, const std::string& token) {
          fiscal_access_gate(app, token);
          return documents::delivery_notes_list_all(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("delivery_note_cancel", "documents", Mode::Sync, reply_delivery_note,
        [](App& app, const std::string& id, const std::string& reason, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto u = fiscal_access_gate(app, token);
          require_manager(u, "Seul un responsable peut annuler un bon de livraison");
          // Passes the user's id without the name, which the void of a fiscal document passes too.
          return documents::delivery_note_cancel_post(*managed_db(app), id, reason, u.id, request_id);
        },
        arg::app, arg::Text{"documentId"}, arg::Text{"reason"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("sales_document_save", "documents", Mode::Sync, reply_sales_document,
        [](App& app, SalesDocument doc, const std::optional<std::string>& token) {
          // The token is optional in this row, so its absence is refused here, before *token is
          // read below.
          if (!token) fail("Authentification requise");
          // The state for the session lookup comes from this object, which stays in scope until
          // the handler returns, so through the save as well.
          AuthCall call(app);
          const auth::SessionUser u = auth::require_session_user(call.state(), *token);
          return documents::sales_document_upsert(*managed_db(app), std::move(doc), u.id, u.name);
        },
        arg::app, sales_document_arg, arg::OptText{"authToken"});
  // The one who moved the document is recorded as for a save.
  t.add("sales_document_update_status", "documents", Mode::Sync, reply_sales_document,
        [](App& app, const std::string& id, const std::string& status, const std::optional<std::string>& token) {
          const auth::SessionUser u = require_signed_in(app, token);
          return documents::sales_document_status_set(*managed_db(app), id, status, u.id, u.name);
        },
        arg::app, arg::Text{"id"}, arg::Text{"status"}, arg::OptText{"authToken"});
  t.add("sales_documents_list", "documents", Mode::Async, reply_sales_documents,
        [](App& app, const std::optional<std::string>& token) {
          // Called for its check alone; the list is not narrowed to the user.
          require_signed_in(app, token);
          return documents::load_sales_documents(*managed_db(app));
        },
        arg::app, arg::OptText{"authToken"});
}

}  // namespace kr::app
