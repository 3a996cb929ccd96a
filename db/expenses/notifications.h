#pragma once
// Stored and computed notices, and who has read which. A computed notice
// has an id made of what it is about ("stock:<product>", "batch-expiry:
// <batch>:<date>", "overhead:<occurrence>", "customer-credit-overdue:
// <contact>"), so a read mark applies to it as to a stored one and comes
// back with it. Read marks are per user and never removed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/expenses/notification_records.h"
#include "db/frame/db_state.h"
#include "db/util/timestamp_text.h"

namespace kr::expenses {

// The notices' bounds are RFC 3339 instants.
using kr::Instant;
using kr::parse_rfc3339_instant;

// Checks, in order: "Notification title and message are required" (blank
// after trimming), "Unsupported notification level" (exactly "info",
// "warning" or "error"), "Notification visibility dates must be ISO-8601",
// "Notification end must be after its start" (as instants), the text and
// id bounds; then one INSERT of the texts as sent.
void insert_app_notification(db::DbState& db, const AppNotification& n);

// The stored notice with this id, archived or not, or none.
std::optional<AppNotification> app_notification_by_id(db::DbState& db, const std::string& id);

// Marks the notice read for the user (again: refreshes read_at). Nothing
// checks that the id names a notice.
void notification_read_mark(db::DbState& db, const std::string& notification_id, const std::string& user_id);

// The user's notices: stored ones visible now (bounds compared as instants,
// both inclusive; an archived one never), low stock, batches expired or
// expiring within 30 days, overdue recurring obligations and overdue
// customer credit, at most 50 of each computed family, and `also` (notices
// the caller computed from what the program holds in memory); unread first,
// then errors, warnings, the rest, then newest. A computed notice's message
// is a coded note ("kr:note.low-stock", "batch-expired", "batch-expiring",
// "charge-overdue", "credit-overdue", with its figures) that the screens
// word in the reader's language, amounts, quantities and dates in its form;
// low stock is told only of an article with a threshold above 0.
std::vector<AppNotification> notifications_collect(db::DbState& db, const std::string& user_id,
                                                   std::vector<AppNotification> also = {});

}  // namespace kr::expenses
