#include "db/purchase_orders/phone_purchase_draft.h"

#include <mutex>

#include "db/error.h"
#include "db/purchases/purchase_requests.h"
#include "db/sales/phone_intake.h"
#include "db/store_profile/store_profile.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::purchase_orders {

DraftIntake phone_purchase_draft_sync(db::DbState& db, PurchaseDraft draft) {
  draft.id = std::string(trim_unicode_white_space(draft.id));
  if (draft.id.empty()) fail("A purchase requires an id");
  std::lock_guard intake(sales::phone_intake_lock());
  if (purchases::purchase_post_request_find(db, draft.id)) return DraftIntake::Already;
  // The profile holds no store id; reading it still checks the shop is set
  // up before anything is stored.
  try {
    [[maybe_unused]] const auto profile = nlohmann::json::parse(db::active_store_profile(db));
  } catch (const nlohmann::json::exception& e) {
    fail(e.what());
  }
  draft.store_id = std::string(kPurchaseDraftStore);
  draft.updated_at = now_timestamp_text();
  // The PC may be receiving this very bon: its posting removes the draft
  // with the request it records. Looked for again with the write, under the
  // posting's key for this id, so a bon received since the first look is
  // answered as held and not stored again as still to receive.
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    purchases::lock_purchase_request(c, draft.id);
    if (purchases::purchase_post_request_find(c, draft.id)) return DraftIntake::Already;
    // By primary key in every store: a draft of another store is the phone's
    // own push seen again, not a draft to overwrite and pull out of the trash.
    if (purchase_draft_exists(c, draft.id)) return DraftIntake::Already;
    purchase_draft_upsert(c, draft);
    return DraftIntake::Saved;
  });
}

bool phone_purchase_draft_held(db::DbState& db, const std::string& id) {
  return purchases::purchase_post_request_find(db, id) || purchase_draft_exists(db, id);
}

}  // namespace kr::purchase_orders
