#pragma once
// The stable id of a SQLite shop file, kept in its own settings, so that a
// file moved or merged into a shop database is recognised there for good,
// even as a copy on another PC.
#include <string>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db::move {

inline constexpr std::string_view kSourceIdKey = "migration.sqlite-source-id";
inline constexpr std::string_view kMergeIdPrefix = "sqlite-merge-v4-";

// The file's source id; made and stored first-writer-wins when the file has
// none. Fails with "Legacy SQLite source id is empty" for a blank stored id.
std::string sqlite_source_id(Connection& sqlite);

}  // namespace kr::db::move
