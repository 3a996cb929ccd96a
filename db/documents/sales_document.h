#pragma once
// Quotes ("proforma") and customer orders ("order"): the till's commercial
// documents before a sale. Their lines are the front end's own JSON; the core
// keeps the kind, the status moves and the totals' sanity. A checkout naming
// one closes it (sales::settle_source_document).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::documents {

struct SalesDocument {
  std::string id;
  std::string kind;
  std::string status;
  std::optional<std::string> customerId;
  std::optional<std::string> customerName;
  nlohmann::json items;
  double subtotal = 0;
  double discount = 0;
  std::string discountType;
  double total = 0;
  std::optional<std::string> validUntil;
  std::optional<std::string> note;
  std::string createdAt;
  std::string updatedAt;
  std::string userId;
  std::string userName;
  std::optional<std::string> convertedSaleId;
  std::optional<std::string> convertedAt;
};

bool sales_document_status_valid(std::string_view kind, std::string_view status);
bool sales_document_can_move(std::string_view kind, std::string_view from, std::string_view to);

// Checks and stores the document (a blank id makes a new "pro-"/"ord-" one)
// and answers the row as stored. The acting user is the caller's session
// user, whatever the document says. One transaction; PostgreSQL locks the
// stored row, so a conversion at checkout is never undone by a save.
SalesDocument sales_document_upsert(db::DbState& db, SalesDocument doc, const std::string& user_id,
                                    const std::string& user_name);

// Moves the document to `status` ("Sales document does not exist", "Cannot
// move <kind> from <status> to <status>") and answers it as stored, with
// the caller's session user as the one who last acted on it.
SalesDocument sales_document_status_set(db::DbState& db, const std::string& id, const std::string& status,
                                        const std::string& user_id, const std::string& user_name);

// Every document, newest updatedAt first.
std::vector<SalesDocument> load_sales_documents(db::DbState& db);

SalesDocument read_sales_document_value(const nlohmann::json& value);

}  // namespace kr::documents

template <>
struct kr::json::Schema<kr::documents::SalesDocument> {
  using R = kr::documents::SalesDocument;
  static constexpr std::string_view name = "SalesDocument";
  static constexpr std::array fields = {
      field<&R::id>("id", {.absent = Absent::Keep}),
      field<&R::kind>("kind"),
      field<&R::status>("status"),
      field<&R::customerId>("customerId"),
      field<&R::customerName>("customerName"),
      field<&R::items>("items", {.absent = Absent::Refuse}),
      field<&R::subtotal>("subtotal"),
      field<&R::discount>("discount"),
      field<&R::discountType>("discountType"),
      field<&R::total>("total"),
      field<&R::validUntil>("validUntil"),
      field<&R::note>("note"),
      field<&R::createdAt>("createdAt", {.absent = Absent::Keep}),
      field<&R::updatedAt>("updatedAt", {.absent = Absent::Keep}),
      field<&R::userId>("userId", {.absent = Absent::Keep}),
      field<&R::userName>("userName", {.absent = Absent::Keep}),
      field<&R::convertedSaleId>("convertedSaleId"),
      field<&R::convertedAt>("convertedAt"),
  };
};
