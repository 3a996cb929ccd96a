/*
 * Gives stored and computed notices one shape, so that a single list can hold both, and gives a
 * sender's draft a smaller one. The schemas below the types map members to JSON keys for the two
 * writers and the draft reader.
 */
#pragma once
// The notices each signed-in user sees: stored ones (written by a manager
// or by the program itself) and ones computed from the shop's data, each
// marked read or unread for that user.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/json/record.h"

namespace kr::expenses {

struct AppNotification {
  std::string id;
  std::string title;
  std::string message;
  // insert_app_notification accepts "info", "warning" and "error"; the list sorts by that
  // severity.
  std::string level = "info";
  // For a computed notice this is the moment the list was built, not the moment its cause arose.
  std::string created_at;
  // Either bound may be absent, which leaves that side open; both are inclusive when the list is
  // filtered.
  std::optional<std::string> visible_from;
  std::optional<std::string> visible_until;
  std::string created_by_name;
  std::string source_kind = "manual";
  std::optional<std::string> source_id;
  // Not a column of the notice: notifications_collect sets it for one user from
  // notification_reads.
  bool read = false;
  bool operator==(const AppNotification&) const = default;
};

struct NotificationDraft {
  std::string title;
  std::string message;
  std::string level = "info";
  std::optional<std::string> visible_from;
  std::optional<std::string> visible_until;
};

std::string write_app_notification_json(const AppNotification& n);
std::string write_app_notifications_json(const std::vector<AppNotification>& list);
NotificationDraft read_notification_draft_value(const nlohmann::json& v);

}  // namespace kr::expenses

template <>
struct kr::json::Schema<kr::expenses::AppNotification> {
  using R = kr::expenses::AppNotification;
  static constexpr std::string_view name = "AppNotification";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::title>("title"),
      field<&R::message>("message"),
      field<&R::level>("level"),
      field<&R::created_at>("createdAt"),
      field<&R::visible_from>("visibleFrom"),
      field<&R::visible_until>("visibleUntil"),
      field<&R::created_by_name>("createdByName"),
      field<&R::source_kind>("sourceKind"),
      field<&R::source_id>("sourceId"),
      field<&R::read>("read"),
  };
};

template <>
struct kr::json::Schema<kr::expenses::NotificationDraft> {
  using R = kr::expenses::NotificationDraft;
  static constexpr std::string_view name = "NotificationDraft";
  // A draft that omits level keeps the member's default, "info".
  static constexpr std::array fields = {
      field<&R::title>("title"),
      field<&R::message>("message"),
      field<&R::level>("level", {.absent = Absent::Keep}),
      field<&R::visible_from>("visibleFrom"),
      field<&R::visible_until>("visibleUntil"),
  };
};
