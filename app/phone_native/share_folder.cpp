#include "app/phone_native/share_folder.h"

#include <sys/stat.h>

#include "app/startup/data_folder.h"
#include "db/error.h"
#include "db/util/utf8.h"

namespace kr::phone {

namespace fs = std::filesystem;

namespace {

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

}  // namespace

std::string safe_share_name(std::string_view wanted) {
  std::string name;
  name.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size();) {
    // One "-" per character, however many bytes it takes.
    const Utf8Char c = decode_utf8(wanted, i);
    name += c.length == 1 && allowed(wanted[i]) ? wanted[i] : '-';
    i += c.length;
  }
  const auto edge = [](char c) { return c == '-' || c == '.'; };
  std::size_t begin = 0;
  std::size_t end = name.size();
  while (begin < end && edge(name[begin])) ++begin;
  while (end > begin && edge(name[end - 1])) --end;
  if (begin == end) return "kr";
  return name.substr(begin, std::min<std::size_t>(end - begin, 80));
}

fs::path share_folder_location() {
  try {
    return app::app_path_resolver() / "shared";
  } catch (const Error&) {
    fail("phone:unavailable");
  }
}

fs::path prepare_share_folder() {
  const fs::path folder = share_folder_location();
  std::error_code ec;
  fs::remove_all(folder, ec);  // whatever an earlier share left; a failure shows below
  ec.clear();
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) fail("phone:unavailable");
  // What waits here is a copy of shop data: this user's alone.
  ::chmod(folder.c_str(), 0700);
  return folder;
}

void phone_plugin_setup() {
  try {
    prepare_share_folder();
  } catch (const Error&) {
    // No share folder today; each share tries again.
  }
}

}  // namespace kr::phone
