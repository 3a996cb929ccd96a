#include "tests/app/shop/shop_cluster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kr::test {

bool shop_server_available() {
  if (!shop::find_postgres_programs(std::nullopt, true)) return false;
  try {
    shop::postgres_run_as();
  } catch (const Error&) {
    return false;
  }
  return true;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void open_to_server(const std::filesystem::path& folder) {
  if (::geteuid() == 0) ::chmod(folder.c_str(), 0711);
}

void stop_quietly(const shop::LocalPostgres& s) {
  try {
    shop::local_postgres_stop(s);
  } catch (const Error&) {
  }
}

}  // namespace kr::test
