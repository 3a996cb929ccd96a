#pragma once
// Delivery notes ("BL-<year>-NNNNNN"): chosen quantities of a sale's lines
// handed to the customer, never more on a line than the sale's issued notes
// have left. A note is frozen once written; a manager may cancel it once,
// which frees its quantities again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/documents/fiscal_document.h"
#include "db/frame/db_state.h"

namespace kr::documents {

struct DeliveryNoteLineDraft {
  std::int64_t sourceLineNo = 0;
  double quantity = 0;
};

struct DeliveryNoteLine {
  std::int64_t lineNo = 0;
  std::int64_t sourceLineNo = 0;
  std::string productId;
  std::string description;
  double quantity = 0;
  std::string unit;
};

struct DeliveryNote {
  std::string id;
  std::string number;
  std::string sourceSaleId;
  std::optional<std::string> customerId;
  std::string customerName;
  std::string issuedAt;
  std::string issuedBy;
  std::string issuedByName;
  seller::FiscalSellerIdentity seller;
  std::string note;
  std::string status = "issued";
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelledBy;
  std::optional<std::string> cancellationReason;
  std::string driver;
  std::string vehicle;
  std::vector<DeliveryNoteLine> lines;
};

struct DeliveryNoteRequest {
  std::string sale_id;
  std::vector<DeliveryNoteLineDraft> drafts;
  std::string note;
  std::string driver;
  std::string vehicle;
  std::string user_id;
  std::string user_name;
  // Sent again under the same id after a lost reply, the issue answers the
  // note it made and writes nothing.
  std::optional<std::string> request_id;
};

// The lines of a note from the sale's items, the drafts, what issued notes
// delivered per sale line and the ids of the sale's refunded lines (nothing
// left to deliver there); the first refusal ends it.
std::vector<DeliveryNoteLine> delivery_note_lines_build(const std::vector<sales::SaleItem>& items,
                                                        const std::vector<DeliveryNoteLineDraft>& drafts,
                                                        const std::vector<double>& delivered,
                                                        const std::vector<std::string>& refunded = {});

// Issues a note in one transaction (PostgreSQL: under an advisory lock on
// the sale, so two tills cannot both deliver the last quantity).
DeliveryNote delivery_note_post(db::DbState& db, const DeliveryNoteRequest& req,
                                const seller::FiscalSellerIdentity& seller);

// One note with its lines; "Bon de livraison absent ou déjà annulé" when
// there is none.
DeliveryNote delivery_note_load(db::Connection& c, const std::string& id);

// Every note, newest first (issued_at, then number, descending).
std::vector<DeliveryNote> delivery_notes_list_all(db::DbState& db);

// Issued to cancelled with the trimmed reason (3 bytes at least: "Indiquez
// un motif d'annulation"), read back in the same transaction. Sent again
// under the same `request_id` after a lost reply, it answers the note as it
// stands and writes nothing.
DeliveryNote delivery_note_cancel_post(db::DbState& db, const std::string& id, const std::string& reason,
                                       const std::string& user_id,
                                       const std::optional<std::string>& request_id = std::nullopt);

std::vector<DeliveryNoteLineDraft> read_delivery_drafts(const nlohmann::json& value);

}  // namespace kr::documents

template <>
struct kr::json::Schema<kr::documents::DeliveryNoteLineDraft> {
  using R = kr::documents::DeliveryNoteLineDraft;
  static constexpr std::string_view name = "DeliveryNoteLineDraft";
  static constexpr std::array fields = {
      field<&R::sourceLineNo>("sourceLineNo"),
      field<&R::quantity>("quantity"),
  };
};

template <>
struct kr::json::Schema<kr::documents::DeliveryNoteLine> {
  using R = kr::documents::DeliveryNoteLine;
  static constexpr std::string_view name = "DeliveryNoteLine";
  static constexpr std::array fields = {
      field<&R::lineNo>("lineNo"),           field<&R::sourceLineNo>("sourceLineNo"),
      field<&R::productId>("productId"),     field<&R::description>("description"),
      field<&R::quantity>("quantity"),       field<&R::unit>("unit"),
  };
};

template <>
struct kr::json::Schema<kr::documents::DeliveryNote> {
  using R = kr::documents::DeliveryNote;
  static constexpr std::string_view name = "DeliveryNote";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::number>("number"),
      field<&R::sourceSaleId>("sourceSaleId"),
      field<&R::customerId>("customerId"),
      field<&R::customerName>("customerName"),
      field<&R::issuedAt>("issuedAt"),
      field<&R::issuedBy>("issuedBy"),
      field<&R::issuedByName>("issuedByName"),
      field<&R::seller>("seller"),
      field<&R::note>("note"),
      field<&R::status>("status"),
      field<&R::cancelledAt>("cancelledAt"),
      field<&R::cancelledBy>("cancelledBy"),
      field<&R::cancellationReason>("cancellationReason"),
      field<&R::driver>("driver"),
      field<&R::vehicle>("vehicle"),
      field<&R::lines>("lines"),
  };
};
