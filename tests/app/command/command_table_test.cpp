// The program's command table against the list of every command the front
// end calls: each row must be one of them, with its owning area, its mode
// and whether it only reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/command/command_table.h"

namespace kr::app {
namespace {

struct Listed {
  std::string owner, mode, access;
};

std::map<std::string, Listed> listed_commands() {
  const char* src = std::getenv("KR_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/app/command/command_names.txt");
  std::map<std::string, Listed> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Listed l;
    fields >> name >> l.owner >> l.mode >> l.access;
    out[name] = l;
  }
  return out;
}

TEST(CommandTable, EveryRowIsAListedCommandWithItsOwnerAndMode) {
  auto listed = listed_commands();
  ASSERT_EQ(listed.size(), 330u);
  CommandTable table = build_command_table();
  ASSERT_FALSE(table.rows().empty());
  for (const auto& row : table.rows()) {
    auto it = listed.find(row.name);
    ASSERT_NE(it, listed.end()) << row.name << " is not a front-end command";
    EXPECT_EQ(row.owner, it->second.owner) << row.name;
    EXPECT_EQ(row.mode == Mode::Async ? "async" : "sync", it->second.mode) << row.name;
    EXPECT_EQ(row.access == Access::Read ? "read" : "write", it->second.access) << row.name;
    for (const auto& a : row.args) {
      bool injected = a.kind == ArgKind::App || a.kind == ArgKind::Window || a.kind == ArgKind::Db;
      if (!injected) EXPECT_EQ(std::string(a.key).find_first_of("_-"), std::string::npos) << row.name << " " << a.key;
    }
  }
}

// Every listed command says whether it only reads ("read": it runs on reader
// connections) or writes: a new command added without saying is refused here.
TEST(CommandTable, EveryListedCommandSaysReadOrWrite) {
  for (const auto& [name, l] : listed_commands())
    EXPECT_TRUE(l.access == "read" || l.access == "write")
        << name << ": end its line in app/command/command_names.txt with \"read\" or \"write\"";
}

TEST(CommandTable, AddingANameTwiceIsRefused) {
  CommandTable t;
  t.add("app_get_info", "shell", Mode::Sync, reply_unit, [] {});
  EXPECT_THROW(t.add("app_get_info", "shell", Mode::Sync, reply_unit, [] {}), std::logic_error);
}

}  // namespace
}  // namespace kr::app
