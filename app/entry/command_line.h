#pragma once
// The program's command line. Only the program's own flags are read; any
// other argument is ignored.
//   --serve ADDR | --serve=ADDR   run the local browser bridge on ADDR
//                                 (127.0.0.1:PORT) without a window
//   --phone                       run as a shop's phone (its own data folder)
//   --list-commands               print the command table's names and end
//   --version                     print the program's name and version and end
//   --help | -h                   print this usage and end
#include <optional>
#include <string>
#include <vector>

namespace kr::app::entry {

struct CommandLine {
  std::optional<std::string> serve;
  bool phone = false;
  bool list_commands = false;
  bool version = false;
  bool help = false;
};

// The text --help prints.
std::string usage_text();

// Throws kr::Error when --serve has no address.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace kr::app::entry
