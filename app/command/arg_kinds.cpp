/*
 * Gives argument kinds their readable names and fetches the shared database handle from the values
 * the application manages. The handle is reached in two ways that differ only in how its absence
 * is reported: as a plain error for bodies, or as an argument error for rows that list `db`.
 */
#include "app/command/arg_kinds.h"

#include "db/frame/db_state.h"

namespace kr::app {

const char* arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::App: return "app";
    case ArgKind::Window: return "window";
    case ArgKind::Db: return "db";
    case ArgKind::Text: return "text";
    case ArgKind::OptText: return "optional text";
    case ArgKind::Bool: return "boolean";
    case ArgKind::OptBool: return "optional boolean";
    case ArgKind::F64: return "number";
    case ArgKind::OptF64: return "optional number";
    case ArgKind::I64: return "i64";
    case ArgKind::U32: return "u32";
    case ArgKind::U16: return "u16";
    case ArgKind::U64: return "u64";
    case ArgKind::OptU64: return "optional u64";
    case ArgKind::Json: return "JSON value";
    case ArgKind::TextList: return "list of texts";
    case ArgKind::ByteList: return "list of bytes";
    case ArgKind::PortList: return "list of ports";
    case ArgKind::Record: return "record";
    case ArgKind::OptRecord: return "optional record";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers that
  // check enum switches can point out a kind without a name.
  return "?";
}

std::shared_ptr<db::DbState> managed_db(const App& app) {
  auto db = app.try_state<db::DbState>();
  if (!db) throw Error(kDbNotAvailable);
  return db;
}

// The returned DbRef shares ownership, so the handle outlives its replacement during the call.
DbRef arg::Database::read(const CallScope& s) const {
  auto db = s.app.try_state<db::DbState>();
  if (!db) fail_arg(s.call.name, key, kDbNotAvailable);
  return DbRef(std::move(db));
}

}  // namespace kr::app
