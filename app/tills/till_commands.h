#pragma once
// The tills of this PC as the front end sees them, and the commands that
// list, add, remove and open them. Every answer is the list of tills: till
// 1 first, then the extra tills ascending, with "most" = 8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"

namespace kr::app {
class CommandTable;
}

namespace kr::app::tills {

struct TillInfo {
  std::uint32_t number = 0;
  std::string name;
  bool open = false;
  bool here = false;
};

struct TillsReply {
  std::vector<TillInfo> tills;
  std::uint32_t most = 8;
};

nlohmann::ordered_json tills_reply_json(const TillsReply& reply);

// Refusals: the not-bound text without TillsState.
TillsReply tills_list(App& app, std::string_view window);
// With a request id, sent again after a lost reply: the till the first try
// added, its window opened again, and no other.
TillsReply till_add(App& app, std::string_view window, const std::string& auth_token,
                    const std::optional<std::string>& request_id = std::nullopt);
TillsReply till_remove(App& app, std::string_view window, std::uint32_t number, const std::string& auth_token);
TillsReply till_open(App& app, std::string_view window, std::uint32_t number, const std::string& auth_token);

void add_till_commands(CommandTable& table);

}  // namespace kr::app::tills
