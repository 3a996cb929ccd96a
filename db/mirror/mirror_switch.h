#pragma once
// The life of a phone's mirror of a shop: the snapshot received in base64
// pieces, installed as the mirror file, and the working database switched to
// the shop's data (install, rebuild) and back to the phone's own (leave).
//
// A switch never leaves the working database half done: the source goes into
// a private prepared copy, which takes the schema step, the main register and
// the device's carried data; only then does one online-backup pass bring the
// prepared copy in, committed whole under the database lock. A failure or a
// kill before that pass leaves the working database wholly as it was.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::db {

// The chunk's bytes into the download file: part 0 starts it afresh, any
// other part is appended. Text that is not base64 is "mirror:not-a-shop" and
// touches nothing.
void mirror_chunk(const std::filesystem::path& folder, std::uint32_t part, std::string_view data);

// The downloaded snapshot (the download file, deleted whatever the outcome)
// checked and installed as the mirror, then copied into the working
// database. The phone's own data is kept aside in "own-shop.sqlite" at the
// first install and never overwritten by later ones; a later install (the
// shop copied again) keeps the quotes and orders saved on the phone, as a
// rebuild does; a copy of another shop (`another_shop`) keeps none of them,
// as they name the first shop's customers and articles. Refusals:
// "mirror:not-a-shop" (no readable download, fewer than 100 bytes, not a
// SQLite file, quick_check failing, no products table), "mirror:not-sqlite".
void mirror_install_download(DbState& db, const std::filesystem::path& folder, bool another_shop = false);
void mirror_install(DbState& db, const std::filesystem::path& folder, std::string_view bytes, bool another_shop = false);

// The mirror file copied into the working database again, keeping this PC's
// register and open shifts and the quotes and orders saved on the phone
// besides what every switch keeps.
// "mirror:not-linked" without a mirror.
void mirror_rebuild(DbState& db, const std::filesystem::path& folder, const std::optional<std::string>& machine_id);

// Back to the phone's own data (or, without a saved copy, the shop's data
// kept as the phone's own); the mirror and the saved copy are then deleted.
// A failure keeps both, so the leave can be repeated.
void mirror_leave(DbState& db, const std::filesystem::path& folder);

// Deletes the linked-staff file; its absence is no failure.
void linked_staff_clear(const std::filesystem::path& folder);

}  // namespace kr::db
