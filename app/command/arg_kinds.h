#pragma once
// The argument descriptors of the command table. A row lists its arguments
// in reading order; each is either read from the payload by key with one of
// the reader kinds, or injected: the application handle (`arg::app`), the
// calling window's label (`arg::window`) or the shared database handle
// (`arg::db`, which fails as an argument error when no database has been
// made available).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/command/arg_readers.h"
#include "app/command/call.h"

namespace kr::db {
class DbState;
}

namespace kr::app {

enum class ArgKind {
  App, Window, Db,  // injected
  Text, OptText, Bool, OptBool, F64, OptF64, I64, U32, U16, U64, OptU64, Json, TextList, ByteList, PortList,
  Record, OptRecord,  // records, lists of records and choices: read by their owners' readers
};

const char* arg_kind_name(ArgKind kind);

struct ArgInfo {
  std::string_view key;
  ArgKind kind;
};

// What the readers of one call see.
struct CallScope {
  const CommandCall& call;
  App& app;
  ArgSource src;
};

// The injected `db`: holds the handle for the whole call; converts to the
// `kr::db::DbState&` that bodies take.
class DbRef {
 public:
  explicit DbRef(std::shared_ptr<db::DbState> db) : db_(std::move(db)) {}
  operator db::DbState&() const { return *db_; }
  db::DbState& get() const { return *db_; }

 private:
  std::shared_ptr<db::DbState> db_;
};

// The text of a missing database handle, as the reader of `db` and bodies
// that take the handle from `app` report it.
inline constexpr const char* kDbNotAvailable = "the database handle is not available";

// The managed database handle; throws kr::Error(kDbNotAvailable) when none.
std::shared_ptr<db::DbState> managed_db(const App& app);

namespace arg {

struct AppHandle {
  static constexpr std::string_view key = "app";
  static constexpr ArgKind kind = ArgKind::App;
  using type = App&;
  type read(const CallScope& s) const { return s.app; }
};
struct CallingWindow {
  static constexpr std::string_view key = "window";
  static constexpr ArgKind kind = ArgKind::Window;
  using type = const std::string&;
  type read(const CallScope& s) const { return s.call.window; }
};
struct Database {
  static constexpr std::string_view key = "db";
  static constexpr ArgKind kind = ArgKind::Db;
  using type = DbRef;
  type read(const CallScope& s) const;
};
inline constexpr AppHandle app{};
inline constexpr CallingWindow window{};
inline constexpr Database db{};

#define KR_ARG_KIND(Name, Kind, Type, reader)                                       \
  struct Name {                                                                     \
    std::string_view key;                                                           \
    static constexpr ArgKind kind = ArgKind::Kind;                                  \
    using type = Type;                                                              \
    type read(const CallScope& s) const { return reader(s.src, key); }              \
  };
KR_ARG_KIND(Text, Text, std::string, read_text)
KR_ARG_KIND(OptText, OptText, std::optional<std::string>, read_opt_text)
KR_ARG_KIND(Bool, Bool, bool, read_bool)
KR_ARG_KIND(OptBool, OptBool, std::optional<bool>, read_opt_bool)
KR_ARG_KIND(F64, F64, double, read_f64)
KR_ARG_KIND(OptF64, OptF64, std::optional<double>, read_opt_f64)
KR_ARG_KIND(I64, I64, std::int64_t, read_i64)
KR_ARG_KIND(U32, U32, std::uint32_t, read_u32)
KR_ARG_KIND(U16, U16, std::uint16_t, read_u16)
KR_ARG_KIND(U64, U64, std::uint64_t, read_u64)
KR_ARG_KIND(OptU64, OptU64, std::optional<std::uint64_t>, read_opt_u64)
KR_ARG_KIND(Json, Json, nlohmann::json, read_json_value)
KR_ARG_KIND(TextList, TextList, std::vector<std::string>, read_text_list)
KR_ARG_KIND(ByteList, ByteList, std::vector<std::uint8_t>, read_byte_list)
KR_ARG_KIND(PortList, PortList, std::vector<std::uint16_t>, read_port_list)
#undef KR_ARG_KIND

// A record, list of records or named choice, read by `reader(const json&)`,
// which returns the value or throws kr::Error with its own message.
template <class F>
struct Record {
  std::string_view key;
  F reader;
  static constexpr ArgKind kind = ArgKind::Record;
  using type = decltype(std::declval<const F&>()(std::declval<const nlohmann::json&>()));
  type read(const CallScope& s) const { return read_record(s.src, key, reader); }
};
template <class F>
Record(std::string_view, F) -> Record<F>;

template <class F>
struct OptRecord {
  std::string_view key;
  F reader;
  static constexpr ArgKind kind = ArgKind::OptRecord;
  using type = std::optional<decltype(std::declval<const F&>()(std::declval<const nlohmann::json&>()))>;
  type read(const CallScope& s) const { return read_opt_record(s.src, key, reader); }
};
template <class F>
OptRecord(std::string_view, F) -> OptRecord<F>;

}  // namespace arg
}  // namespace kr::app
