#pragma once
// A purchase draft pushed by a paired phone (the LAN route of purchase
// drafts), stored once however often the phone pushes it: a draft already
// posted as a purchase, or already held in any store, active or in the
// trash, is acknowledged and left as it is.
#include "db/frame/db_state.h"
#include "db/purchase_orders/purchase_drafts.h"

namespace kr::purchase_orders {

enum class DraftIntake { Saved, Already };

// Phone drafts are filed, as the purchases screen's are, under this store id.
inline constexpr std::string_view kPurchaseDraftStore = "default";

// The draft's id is trimmed of white space; it is stored under
// kPurchaseDraftStore with the current time, `user_id` as the route set it.
// Holds the phone intake lock throughout. Refusals: "A purchase requires an
// id", the store profile's JSON error, database errors.
DraftIntake phone_purchase_draft_sync(db::DbState& db, PurchaseDraft draft);

// Whether the draft of this (trimmed) id is held: posted as a purchase, or
// stored in any store, active or in the trash.
bool phone_purchase_draft_held(db::DbState& db, const std::string& id);

}  // namespace kr::purchase_orders
