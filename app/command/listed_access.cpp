#include "app/command/listed_access.h"

#include <set>
#include <string>
#include <tuple>

namespace kr::app {
namespace {

// The rows of a list whose last field is "read", each as its first
// `key_fields` fields joined by one space.
std::set<std::string, std::less<>> readers_of(std::string_view text, int key_fields) {
  std::set<std::string, std::less<>> out;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (!line.ends_with(" read")) continue;
    std::size_t end = 0;
    for (int i = 0; i < key_fields && end != std::string_view::npos; ++i) end = line.find(' ', end + (i ? 1 : 0));
    out.emplace(line.substr(0, end));
  }
  return out;
}

}  // namespace

Access listed_command_access(std::string_view name) {
  static const auto readers = readers_of(command_names_text(), 1);
  return readers.contains(name) ? Access::Read : Access::Write;
}

Access listed_route_access(std::string_view method, std::string_view pattern) {
  static const auto readers = readers_of(route_names_text(), 2);
  std::string key;
  key.reserve(method.size() + 1 + pattern.size());
  key.append(method).append(" ").append(pattern);
  return readers.contains(key) ? Access::Read : Access::Write;
}

}  // namespace kr::app
