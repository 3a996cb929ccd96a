#include "app/entry/command_line.h"

#include "db/error.h"

namespace kr::app::entry {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--serve") {
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--"))
        throw Error("--serve needs an address such as 127.0.0.1:8686");
      out.serve = args[++i];
    } else if (a.starts_with("--serve=")) {
      out.serve = a.substr(8);
      if (out.serve->empty()) throw Error("--serve needs an address such as 127.0.0.1:8686");
    } else if (a == "--list-commands") {
      out.list_commands = true;
    }
  }
  return out;
}

}  // namespace kr::app::entry
