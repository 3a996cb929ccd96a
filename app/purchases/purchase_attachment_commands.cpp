// Supplier documents filed with a purchase: adding one, listing a
// purchase's documents, reading one back. Each needs a session that may see
// purchases; the uploader is the session's user. None needs a register.
#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/purchases/purchase_record_commands.h"
#include "db/auth/permissions.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/purchases/purchase_attachments.h"
#include "db/util/bounds.h"

namespace kr::app {
namespace {

using namespace purchases;

// The reply for a stored document and the one for its content use different types: listing goes
// through the first, and only reading a document back uses PurchaseAttachmentContent.
inline constexpr Reply<PurchaseAttachment> reply_purchase_attachment{"reply_purchase_attachment",
                                                                      &write_purchase_attachment};
inline constexpr Reply<std::vector<PurchaseAttachment>> reply_purchase_attachments{"reply_purchase_attachments",
                                                                                    &write_purchase_attachments};
inline constexpr Reply<PurchaseAttachmentContent> reply_purchase_attachment_content{
    "reply_purchase_attachment_content", &write_purchase_attachment_content};

// Shared by the list and read rows, so a refused caller gets the same message from both.
constexpr std::string_view kReadRefused = "Accès aux factures sources refusé";

}  // namespace

// The handlers are lambdas whose parameters match, by position, the arguments listed after them.
// They check the right first, so a refused caller never reaches the attachment functions.
void add_purchase_attachment_commands(CommandTable& t) {
  t.add("purchase_attachment_add", "purchases", Mode::Sync, reply_purchase_attachment,
        [](App& app, db::DbState& db, const std::string& purchase_id, const std::string& file_name,
           const std::string& mime_type, const std::vector<std::uint8_t>& content, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auth::SessionUser caller =
              require_any_right(app, token, {auth::perm::kViewPurchases}, "Ajout de facture source refusé");
          // Checked before the store call, so an id that is refused here stores no document.
          require_id(purchase_id);
          // The uploader's id and name come from the session, as the request has no field for
          // them. The optional request id goes along, and the second result tells whether this was
          // a repeat.
          auto [a, again] = purchase_attachment_store(db, purchase_id, file_name, mime_type, content, caller.id,
                                                      caller.name, request_id);
          // A repeat returns the attachment without a second event: if a request is sent twice and
          // recognised, the first call records one event and the second records none.
          if (again) return a;
          // The event names the purchase, not the attachment, so a listener has to list the
          // purchase's documents to find the new one.
          db::record_domain_event_after_commit(db, {db::event_kind::kPurchaseAttachmentAdded, purchase_id});
          return a;
        },
        arg::app, arg::db, arg::Text{"purchaseId"}, arg::Text{"fileName"}, arg::Text{"mimeType"},
        arg::ByteList{"content"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("purchase_attachments_list", "purchases", Mode::Sync, reply_purchase_attachments,
        [](App& app, db::DbState& db, const std::string& purchase_id, const std::string& token) {
          require_any_right(app, token, {auth::perm::kViewPurchases}, kReadRefused);
          return purchase_attachments_select(db, purchase_id);
        },
        arg::app, arg::db, arg::Text{"purchaseId"}, arg::Text{"authToken"});
  // The attachment id alone selects the document; the request does not name its purchase.
  t.add("purchase_attachment_read", "purchases", Mode::Sync, reply_purchase_attachment_content,
        [](App& app, db::DbState& db, const std::string& attachment_id, const std::string& token) {
          require_any_right(app, token, {auth::perm::kViewPurchases}, kReadRefused);
          return purchase_attachment_fetch(db, attachment_id);
        },
        arg::app, arg::db, arg::Text{"attachmentId"}, arg::Text{"authToken"});
}

}  // namespace kr::app
