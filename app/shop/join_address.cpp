#include "app/shop/join_address.h"

#include "db/error.h"
#include "db/util/utf8.h"

namespace kr::shop {

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string join_host_from_address(std::string_view address) {
  std::string_view t = trim_unicode_white_space(address);
  if (starts_with_ci(t, "http://")) t.remove_prefix(7);
  if (starts_with_ci(t, "https://")) t.remove_prefix(8);
  t = t.substr(0, t.find('/'));
  if (t.find('@') != std::string_view::npos) fail("shop:bad-address");
  t = trim_unicode_white_space(t.substr(0, t.find(':')));
  if (t.empty() || t.size() > 253) fail("shop:bad-address");
  std::string host;
  for (char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) fail("shop:bad-address");
    host.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return host;
}

}  // namespace kr::shop
