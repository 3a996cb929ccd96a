#pragma once
// Managers' remarks on one employee's day: added and deleted, never edited.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"
#include "db/staff/attendance.h"

namespace kr::staff {

struct StaffRemark {
  std::string id;
  std::string employeeId;
  std::string date;
  std::string body;
  std::string createdByName;
  std::string createdAt;
};

// Refusals: "La date doit utiliser AAAA-MM-JJ", "Une remarque ne peut pas
// porter sur un jour à venir", "La remarque est trop courte", "La remarque
// dépasse 500 caractères", "Employé introuvable". "remark-added" after the
// commit. Under a request id the remark is "remark-req-" + that id, and
// sent again with the same employee, day and words it is answered as stored
// ("Cet identifiant de remarque est déjà utilisé" for other ones).
StaffRemark staff_remark_insert(db::DbState& db, const std::string& employee_id, const std::string& day,
                                const std::string& body, const Actor& actor,
                                const std::optional<std::string>& request_id = std::nullopt);
// "Remarque introuvable" when no remark has the id; "remark-deleted" after.
void staff_remark_remove(db::DbState& db, const std::string& id, const Actor& actor);

// Inside a staff transaction: one employee's remarks dated within [from, to],
// by creation time, then id.
std::vector<StaffRemark> remarks_between(db::Connection& c, const std::string& employee_id, const std::string& from,
                                         const std::string& to);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::StaffRemark> {
  using R = kr::staff::StaffRemark;
  static constexpr std::string_view name = "StaffRemark";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::employeeId>("employeeId"),
      field<&R::date>("date"),
      field<&R::body>("body"),
      field<&R::createdByName>("createdByName"),
      field<&R::createdAt>("createdAt"),
  };
};
