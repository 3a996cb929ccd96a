/*
 * Turns the argument list into a CommandLine in one pass from left to right, where a repeated
 * --serve keeps the last address and unknown arguments fall through without a message.
 */
#include "app/entry/command_line.h"

#include "db/error.h"

namespace kr::app::entry {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--serve") {
      // The size test comes first so that args[i + 1] is never read past the end. A following flag
      // does not count as an address: "--serve --phone" throws instead of serving on "--phone".
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--"))
        throw Error("--serve needs an address such as 127.0.0.1:8686");
      // Steps over the address, so the loop does not look at it again as an argument.
      out.serve = args[++i];
    } else if (a.starts_with("--serve=")) {
      // "--serve=" is 8 characters long, so "--serve=HOST:80" leaves "HOST:80".
      out.serve = a.substr(8);
      if (out.serve->empty()) throw Error("--serve needs an address such as 127.0.0.1:8686");
    } else if (a == "--phone") {
      out.phone = true;
    } else if (a == "--list-commands") {
      out.list_commands = true;
    } else if (a == "--version") {
      out.version = true;
    } else if (a == "--help" || a == "-h") {
      out.help = true;
    }
  }
  return out;
}

// Written by hand, apart from the parser: a flag added there has to be added here too.
std::string usage_text() {
  return "Usage: kavrelo [options]\n"
         "Without options, opens the till's window (or, without a display, serves it on a loopback port).\n"
         "\n"
         "Options:\n"
         "  --serve ADDR      serve the front end on ADDR (127.0.0.1:PORT) without a window\n"
         "  --phone           run as a shop's phone, with its own data folder (kavrelo-phone)\n"
         "  --list-commands   print the names of the commands and end\n"
         "  --version         print the version and end\n"
         "  -h, --help        print this help and end\n"
         "\n"
         "Data of the older application (first argument only; one message, then the program ends):\n"
         "  --inspect-legacy-backup FOLDER   verify a saved com.brackenfold.pos folder on a copy\n"
         "  --recover-legacy-backup FOLDER   verify it, then put it in place of the data folder\n"
         "                                   (the former data goes to \"Kavrelo Recovery Backups\")\n"
         "\n"
         "Environment:\n"
         "  XDG_DATA_HOME       moves the data folder (default ~/.local/share/kavrelo)\n"
         "  DATABASE_URL        a PostgreSQL database instead of the local SQLite file\n"
         "  KR_AUTH_SECRET      the shop's signing secret (the same on every PC of a PostgreSQL shop)\n"
         "  KR_BRIDGE_SECRET    the secret of --serve (else one is drawn and printed)\n";
}

}  // namespace kr::app::entry
