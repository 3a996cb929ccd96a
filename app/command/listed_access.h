#pragma once
// Which commands and LAN routes only read the database. The two lists of the
// API (app/command/command_names.txt and app/server/route_names.txt) say it
// for each row, and the build compiles them into the program: a command or
// route listed "read" runs inside a db::ReaderScope, on reader connections
// beside the writer, where any write fails with "read-only connection".
// Anything not listed writes.
#include <string_view>

namespace kr::app {

enum class Access { Write, Read };

Access listed_command_access(std::string_view name);
Access listed_route_access(std::string_view method, std::string_view pattern);

// The lists' texts as the build took them.
std::string_view command_names_text();
std::string_view route_names_text();

}  // namespace kr::app
