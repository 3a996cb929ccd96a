/*
 * Cuts a typed address down to its host, or to host and port, by narrowing a view step by step and
 * copying the accepted characters in lower case. The order of the cuts matters, since a slash or
 * colon means something different before and after the scheme is gone. Both parsers end in the
 * same error code for input they refuse.
 */
#include "app/shop/join_address.h"

#include "db/error.h"
#include "db/util/utf8.h"

namespace kr::shop {

namespace {

// Folds only the text, so the prefix must be passed in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string join_host_from_address(std::string_view address) {
  std::string_view t = trim_unicode_white_space(address);
  if (starts_with_ci(t, "http://")) t.remove_prefix(7);
  if (starts_with_ci(t, "https://")) t.remove_prefix(8);
  t = t.substr(0, t.find('/'));
  // Must come before the cut at the colon: "user:pw@shop" would otherwise shrink to "user" and
  // pass as a host.
  if (t.find('@') != std::string_view::npos) fail("shop:bad-address");
  // Trims again because "shop :5432" leaves a space in front of the colon.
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

LanAddress join_envelope_address(std::string_view address) {
  std::string_view t = trim_unicode_white_space(address);
  // A scheme: a letter, then letters, digits, "+", "." or "-", then "://".
  if (!t.empty() && letter(t[0])) {
    std::size_t i = 1;
    while (i < t.size() && (letter(t[i]) || digit(t[i]) || t[i] == '+' || t[i] == '.' || t[i] == '-')) ++i;
    // In "shop:8080" the scan also stops at the colon, but ":80" is not "://", so the name stays.
    if (t.substr(i, 3) == "://") t.remove_prefix(i + 3);
  }
  t = t.substr(0, t.find_first_of("/?#"));
  const auto colon = t.find(':');
  const std::string_view name = t.substr(0, colon);
  if (name.empty()) fail("shop:bad-address");
  LanAddress out;
  for (char c : name) {
    if (!letter(c) && !digit(c) && c != '.' && c != '-') fail("shop:bad-address");
    out.host.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (colon != std::string_view::npos) {
    const std::string_view port = t.substr(colon + 1);
    // Five digits at most keep the value under 100000, so the sum cannot overflow before the range
    // check; "shop:" with nothing after the colon is refused.
    if (port.empty() || port.size() > 5) fail("shop:bad-address");
    unsigned value = 0;
    for (char c : port) {
      if (!digit(c)) fail("shop:bad-address");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) fail("shop:bad-address");
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

}  // namespace kr::shop
