#pragma once
// Pages of the change journal after a revision: each changed row once, at its
// latest revision, with its current content (or null when it is gone), for
// phones and other tills that keep a copy of the shop.
//
// SQLite reads on a read-only connection of its own (sqlite_reader.h) and
// PostgreSQL on the feed connection (feed_connection.h), each inside one read
// transaction; neither takes the database lock the tills' writes hold.
// Rows pass feed_privacy.h on the way out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::db {

struct RowChange {
  std::int64_t rev = 0;
  std::string table;
  nlohmann::json key = nlohmann::json::array();  // the row's key values, in key order
  nlohmann::json row;                            // object of the columns, or null
};

struct ChangesPage {
  std::vector<RowChange> changes;  // ascending rev
  std::int64_t cursor = 0;         // ask after this next time
  bool more = false;               // more is waiting: ask again at once
  std::string journal;             // the journal's identity: a cursor of another journal means nothing here
  // So much is waiting after the cursor that a whole copy of the shop
  // (GET /sync/snapshot) costs less than its pages: a reader that knows
  // takes the copy instead; the page is the same either way.
  bool copy = false;
};

// A reader more than a page behind, and further behind than this share of
// the whole journal, is told a copy costs less. The journal holds about one
// entry per row of the copy (it is compacted to the newest entry of each
// row at every start), and a page costs some twelve to twenty times per
// entry what the copy costs per row (the more so the larger the shop, whose
// copy is read in long runs): behind by a twelfth of the journal, the pages
// cost under twice the copy.
inline constexpr std::int64_t kCopyAtLeastEntries = 2000;
inline constexpr std::int64_t kCopyShareOfJournal = 12;

// The largest number of journal entries one page consumes, and the JSON size
// past which a page ends after the record that crossed it.
inline constexpr std::uint64_t kMaxChangesLimit = 2000;
inline constexpr std::size_t kPageBudget = 2097151;

// One page of the changes after `after`; `limit` entries at most (0 counts as
// 1, anything above 2000 as 2000). PostgreSQL without a journal fails with
// "sync:no-journal". A reader that `takes_copies` is told a copy costs less
// on an empty page, the cursor where it stood, without the page being made.
ChangesPage sync_changes_since(DbState& db, std::int64_t after, std::uint64_t limit, bool takes_copies = false);

// {"changes":[{"rev","table","key","row"}...],"cursor":N,"journal":T,"more":B}, with
// "copy":true after the changes when a copy costs less; the members of a
// row in byte order of the column names.
std::string changes_page_json(const ChangesPage& page);

}  // namespace kr::db
