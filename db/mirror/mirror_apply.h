#pragma once
// Applying pages of the shop's change feed to a phone's copy of the shop:
// the mirror file and, when asked, the live database that took its content.
//
// Each database takes a batch in one transaction with foreign-key
// enforcement off and every trigger set aside, so related rows may arrive in
// any order and nothing fires for an applied row (the change journal gets no
// entry). A failing record rolls that database back whole, with its triggers
// and its foreign-key setting as they were.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/frame/value.h"
#include "db/mirror/mirror_files.h"
#include "db/sync/change_feed.h"

namespace kr::db {

// A record's JSON value as the SQL value it is stored as: booleans as 0/1,
// integers beyond the signed range as reals, arrays and objects as their
// compact JSON text, except {"$b64": valid base64}, which is a blob.
Value json_to_sql_value(const nlohmann::json& v);

// Applies the batch to one SQLite connection; the number of records written
// (a delete that matched nothing counts, a record passed over does not).
// Passed over: private tables (never in the feed), tables this database does
// not have, row records naming none of the table's columns, deletes whose key
// has the wrong number of values. Products written or deleted get their code
// index rebuilt and a link check noted, as their triggers would have done.
std::int64_t mirror_apply_changes(Connection& c, const std::vector<RowChange>& changes);

// The batch into the folder's mirror file ("mirror:not-linked" without one),
// then, with `live`, into the database behind `db` under its lock
// ("mirror:not-sqlite" on PostgreSQL). A failure on the live database leaves
// the mirror with the batch: the same batch sent again gives the same rows.
// Answers the mirror file's count.
std::int64_t mirror_apply(DbState& db, const std::filesystem::path& folder, const std::vector<RowChange>& changes,
                          bool live);

}  // namespace kr::db
