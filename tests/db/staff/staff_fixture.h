#pragma once
// A database on either dialect with the sign-in state around it, a fixed
// clock and time zone (UTC+1, no summer time), and helpers to make staff.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "db/staff/attendance.h"
#include "db/staff/employee.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pinned_zone.h"

namespace kr::test {

SystemTime at(const std::string& rfc3339);

class StaffTest : public AuthTest {
 protected:
  void SetUp() override;
  // A monthly employee at 30000, tracked, expected at 08:30, hired 2024-01-01.
  staff::Employee employee(const std::string& name, const std::function<void(staff::Employee&)>& edit = {});
  std::int64_t late(const std::string& entry_id);
  // Every row of users and the seven staff tables, as text.
  std::string snapshot();
  std::string text(const std::string& sql);
  staff::Actor boss{"manager-x", "Nadia"};

  PinnedZone zone_{"XXX-1"};
  // 2024-02-20 13:00 local.
  std::optional<ScopedClock> clock_;
};

}  // namespace kr::test
