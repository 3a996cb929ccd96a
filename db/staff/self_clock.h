#pragma once
// Staff clocking themselves with their own passkey: the employee linked to
// the passkey's account, under contract today and with tracked arrivals,
// clocks in or out; an open entry left from another day blocks both until a
// manager closes it.
#include <cstdint>
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::staff {

struct SelfClockStatus {
  std::string name;
  std::string state;  // "in" or "out"
  std::optional<std::string> since;
  std::int64_t lateMinutes = 0;
};

// The status after the action ("in", "out" or none) of the employee linked to
// the account; refusals as the sentences of the self clock.
SelfClockStatus attendance_self_clock_run(db::DbState& db, const std::string& user_id, const std::string& user_name,
                                          const std::optional<std::string>& action);

// Whether any active employee with tracked arrivals has a linked account.
bool self_clock_available(db::DbState& db);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::SelfClockStatus> {
  using R = kr::staff::SelfClockStatus;
  static constexpr std::string_view name = "SelfClockStatus";
  static constexpr std::array fields = {
      field<&R::name>("name"),
      field<&R::state>("state"),
      field<&R::since>("since"),
      field<&R::lateMinutes>("lateMinutes"),
  };
};
