#pragma once
// A PC that starts on a shop's PostgreSQL database keeps the phones paired
// with it while it worked alone: their devices, the people signed in on
// them and the registers their sales are booked on are added to the shop
// from the PC's own SQLite file. Without them, the shop would refuse the
// phones' tokens ("device:unknown") and each phone would end its link and
// hold its waiting sales until paired again.
//
// Rows the shop already holds win (the same id, token or machine), so the
// carry may run at every start: a phone removed in the shop stays removed,
// and the people signed in on a phone come only with the phone itself.
// A phone keeps who paired it and who signed in on it only where the shop's
// account of that id is the file's own; otherwise it acts for no one until
// a person signs in on it.
#include <cstddef>
#include <filesystem>

#include "db/frame/db_state.h"

namespace kr::db::move {

struct CarriedPhones {
  std::size_t devices = 0;
  std::size_t people = 0;
  std::size_t registers = 0;
};

// Adds the file's paired phones to the shop (one transaction); nothing when
// the handle is not PostgreSQL, the file is missing or pairs no phone. The
// file is only read. A device whose register the shop lacks books on the
// shop's register of the same machine, else on none (the PC's own).
//
// `merge_to_come`: the file is not merged yet (its merge failed). A phone
// whose register is bound to no machine and named by the file's rows then
// waits for the merge: once the phone worked on that register in the shop,
// the merge would move the file's rows on it to another register. A
// register bound to the phone's machine keeps its id through the merge.
CarriedPhones carry_paired_phones(DbState& shop, const std::filesystem::path& file, bool merge_to_come = false);

}  // namespace kr::db::move
