#pragma once
// The command table: one row per front-end command whose body exists, as
// data: the name (matched exactly), the owning area, the arguments in
// reading order, the mode and the reply wrapper. `add` also produces the
// row's glue from the body's signature: read the arguments in order (the
// first failure ends the call), call the body, write its result.
//
// An area adds its commands in one function `add_<area>_commands(table)`,
// called from `build_command_table` (command_table.cpp):
//
//   table.add("save_export_file", "shell", Mode::Sync, reply_string,
//             [](std::string path, std::string contents) { ... return path; },
//             arg::Text{"path"}, arg::Text{"contents"});
//
// Bodies take their arguments by value or by const reference in the row's
// order (injected ones as `App&`, `const std::string& window`,
// `db::DbState&`), and return the reply wrapper's type (nothing for
// `reply_unit`). They fail by throwing kr::Error with the exact text.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "app/command/arg_kinds.h"
#include "app/command/listed_access.h"
#include "app/command/reply.h"

namespace kr::app {

enum class Mode { Sync, Async };

struct CommandRow {
  std::string name;
  std::string owner;
  Mode mode = Mode::Sync;
  std::vector<ArgInfo> args;
  std::string reply;  // the reply wrapper's name
  // Read: the body runs on reader connections (listed_access.h), as the
  // list of commands says.
  Access access = Access::Write;
  // Reads the arguments, runs the body and writes the reply's JSON text;
  // throws kr::Error with the call's rejection text.
  std::function<std::string(const CommandCall&, App&)> run;
};

class CommandTable {
 public:
  template <class R, class Body, class... Args>
  void add(std::string_view name, std::string_view owner, Mode mode, R reply, Body body, Args... args) {
    CommandRow row;
    row.name = name;
    row.owner = owner;
    row.mode = mode;
    row.args = {ArgInfo{args.key, Args::kind}...};
    row.reply = reply.name;
    row.run = [reply, body = std::move(body), ... args = std::move(args)](const CommandCall& call,
                                                                          App& app) -> std::string {
      [[maybe_unused]] CallScope scope{call, app, ArgSource{call.name, call.payload}};
      // Braced initialisation reads the arguments left to right: the first
      // one that fails is the one the error names.
      std::tuple<typename Args::type...> values{args.read(scope)...};
      using Result = decltype(std::apply(body, std::move(values)));
      if constexpr (std::is_void_v<Result>) {
        static_assert(std::is_same_v<R, UnitReply>, "a body without result replies with reply_unit");
        std::apply(body, std::move(values));
        return "null";
      } else if constexpr (std::is_same_v<R, JsonTextReply>) {
        JsonText result = std::apply(body, std::move(values));
        return std::move(result.text);
      } else {
        static_assert(!std::is_same_v<R, UnitReply>, "reply_unit takes a body without result");
        const typename R::value_type& result = std::apply(body, std::move(values));
        return reply.write(result);
      }
    };
    insert(std::move(row));
  }

  // The row named exactly `name`, or null.
  const CommandRow* find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

  const std::deque<CommandRow>& rows() const { return rows_; }

 private:
  void insert(CommandRow row) {
    if (by_name_.contains(row.name)) throw std::logic_error("command added twice: " + row.name);
    row.access = listed_command_access(row.name);
    rows_.push_back(std::move(row));
    by_name_.emplace(rows_.back().name, &rows_.back());
  }

  std::deque<CommandRow> rows_;  // a deque keeps the rows where they are
  std::unordered_map<std::string_view, const CommandRow*> by_name_;
};

// The program's table: every area's rows.
CommandTable build_command_table();

}  // namespace kr::app
