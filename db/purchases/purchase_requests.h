#pragma once
// Posting requests make the posting of a supplier invoice idempotent: the
// terms' request id is recorded with the purchase it created, in the
// posting's transaction, and the draft of that id is removed with it. A
// request id seen again answers the purchase it made.
#include <optional>
#include <string>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_records.h"

namespace kr::purchases {

// The purchase an earlier posting made under this request id, as it is now
// (loaded with its balance parts); none for an empty id or an unknown one.
std::optional<Purchase> purchase_post_request_find(db::Connection& c, const std::string& request_id);
std::optional<Purchase> purchase_post_request_find(db::DbState& db, const std::string& request_id);

// Records the pair and deletes the purchase draft whose id is the request
// id; nothing for an empty request id. A request id already recorded fails
// on the table's key.
void purchase_post_request_record(db::Connection& c, const std::string& purchase_id, const std::string& request_id);

// PostgreSQL: the request's transaction key, so a second till posting the
// same request waits for the first and then finds its purchase.
void lock_purchase_request(db::Connection& c, const std::string& request_id);

}  // namespace kr::purchases
