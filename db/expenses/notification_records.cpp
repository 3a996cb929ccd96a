/*
 * Turns notices into JSON text and JSON values into drafts, leaving the keys and the defaults to
 * the header's schemas.
 */
#include "db/expenses/notification_records.h"

namespace kr::expenses {

std::string write_app_notification_json(const AppNotification& n) { return json::to_json_text(n); }
std::string write_app_notifications_json(const std::vector<AppNotification>& list) {
  return json::to_json_text(list);
}
NotificationDraft read_notification_draft_value(const nlohmann::json& v) {
  return json::read_value_as<NotificationDraft>(v);
}

}  // namespace kr::expenses
