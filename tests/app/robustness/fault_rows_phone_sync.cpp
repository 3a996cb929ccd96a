// Fault rows of the phone's mirror commands. The walk runs on a PC, where
// each of them refuses "phone:unavailable" (or, for the state, only looks
// for a mirror file) without touching the database.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "phone-sync",
    {},
    {"phone_mirror_apply", "phone_mirror_chunk", "phone_mirror_install", "phone_mirror_leave", "phone_mirror_rebuild",
     "phone_mirror_state"},
    {},
});

}  // namespace
}  // namespace kr::test
