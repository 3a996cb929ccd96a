#pragma once
// Purchase drafts: supplier deliveries still being keyed in, kept by the
// purchases screen or pushed by phones, grouped by a store id. The header
// fields are columns; the lines are one JSON value the core stores and
// returns without reading. "Deleting" moves a draft to the trash; a draft
// leaves the table only when a purchase is posted under its id as request id.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::purchase_orders {

struct PurchaseDraft {
  std::string id;
  std::string store_id;
  std::string user_id;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::string document_date;
  std::optional<std::string> note;
  double discount = 0;
  double amount_paid = 0;
  nlohmann::json items;  // any JSON value; null when the caller sent none
  std::string updated_at;
};

struct ArchivedPurchaseDraft {
  PurchaseDraft draft;
  std::string archived_at;
  std::string archived_by;
};

PurchaseDraft read_purchase_draft(const nlohmann::json& value);
std::string write_purchase_draft(const PurchaseDraft& draft);
std::string write_purchase_drafts(const std::vector<PurchaseDraft>& drafts);
std::string write_archived_purchase_drafts(const std::vector<ArchivedPurchaseDraft>& drafts);

// The refusal of lines that are not a list of line objects, or of a line
// with a value of the wrong type, a negative quantity or a negative price.
inline constexpr std::string_view kDraftLineInvalid =
    "Chaque ligne requiert un produit, une quantité positive et un coût valide";

// What a draft may hold, whoever sends it: ids, texts and amounts within the
// shared bounds (bounds.h); the items either the list of lines or an object
// holding it under "lines" (beside the invoice terms and an unfinished
// article, kept as sent), each line's known fields of their type, its
// quantities between 0 and the quantity bound (a line being keyed may still
// be at 0; posting refuses it), its prices not negative and bounded.
void purchase_draft_check(const PurchaseDraft& draft);

// Checks the draft, then inserts it, or rewrites the row of its id (all but
// store and user) and takes it out of the trash. An id beyond the id bound
// is refused: no purchase could be posted under it.
void purchase_draft_upsert(db::DbState& db, const PurchaseDraft& draft);
void purchase_draft_upsert(db::Connection& c, const PurchaseDraft& draft);
// The store's active drafts, the most recently saved first.
std::vector<PurchaseDraft> purchase_drafts_read(db::DbState& db, const std::string& store_id);
// Moves an active draft to the trash; an unknown or archived id changes
// nothing and is no error.
void purchase_draft_archive(db::DbState& db, const std::string& id);
// Takes a draft out of the trash, keeping its old save time. Refusal:
// "Brouillon archivé introuvable".
void purchase_draft_unarchive(db::DbState& db, const std::string& id);
// The store's trash, the most recently archived first.
std::vector<ArchivedPurchaseDraft> load_archived_purchase_drafts(db::DbState& db, const std::string& store_id);
// Whether any draft, active or archived, of any store has exactly this id.
bool purchase_draft_exists(db::DbState& db, const std::string& id);
bool purchase_draft_exists(db::Connection& c, const std::string& id);

}  // namespace kr::purchase_orders

namespace kr::json {

template <>
struct Schema<purchase_orders::PurchaseDraft> {
  using R = purchase_orders::PurchaseDraft;
  static constexpr std::string_view name = "PurchaseDraft";
  static constexpr FieldOptions kKeep{.absent = Absent::Keep};
  static constexpr std::array fields = {
      field<&R::id>("id", kKeep),
      field<&R::store_id>("storeId", kKeep),
      field<&R::user_id>("userId", kKeep),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::document_date>("documentDate", kKeep),
      field<&R::note>("note"),
      field<&R::discount>("discount", kKeep),
      field<&R::amount_paid>("amountPaid", kKeep),
      field<&R::items>("items", kKeep),
      field<&R::updated_at>("updatedAt", kKeep),
  };
};

}  // namespace kr::json
