// Fault rows of repair tickets: intake, a change of status, the service the
// first repair at the till makes and a deposit taken in the drawer of this
// PC's register.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

json ticket() {
  return {{"customerName", "Jean"}, {"device", "Téléphone"}, {"serial", "AB12"}, {"quote", 40}};
}

// A ticket taken in by the manager; its id.
std::string taken_in(FaultTill& t) {
  return t.ok("repairs_save", {{"ticket", ticket()}, {"authToken", t.manager_token}})["id"];
}

[[maybe_unused]] const bool registered = register_fault_area({
    "contacts",
    {
        {"repairs_save", "till",
         [](FaultTill& t) -> json {
           return {{"ticket", ticket()}, {"authToken", t.manager_token}};
         }},
        {"repairs_save", "till",
         [](FaultTill& t) -> json {
           json edited = ticket();
           edited.update({{"id", taken_in(t)}, {"fault", "écran"}, {"quote", 55}});
           return {{"ticket", edited}, {"authToken", t.manager_token}};
         },
         "edit"},
        {"repairs_set_status", "till",
         [](FaultTill& t) -> json {
           return {{"id", taken_in(t)}, {"status", "ready"}, {"authToken", t.manager_token}};
         }},
        {"repairs_service_ensure", "till",
         [](FaultTill& t) -> json { return {{"authToken", t.cashier_token}}; }},
        {"repairs_take_deposit", "till",
         [](FaultTill& t) -> json {
           return {{"id", taken_in(t)}, {"amount", 15}, {"businessDate", "2025-03-01"},
                   {"authToken", t.cashier_token}};
         }},
    },
    {"repairs_list"},
    {},
});

}  // namespace
}  // namespace kr::test
