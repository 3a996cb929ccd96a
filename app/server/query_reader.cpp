/*
 * Splits a query string into decoded name and value pairs once, in the constructor, and answers
 * lookups from that list. The typed readers fetch their text through single, so a repeated name is
 * refused before its value is parsed, while an absent name gives nullopt. Signed parsing sits in a
 * free function whose key path is put into the refusal's message.
 */
#include "app/server/query_reader.h"

#include <charconv>

#include "app/server/lan_types.h"
#include "app/server/router.h"

namespace kr::app::server {
namespace {
constexpr std::string_view kLead = "Failed to deserialize query string: ";
}

QueryReader::QueryReader(std::string_view query) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto part = query.substr(0, amp);
    // After the last part amp is npos, and npos + 1 would wrap to 0 and yield the same text for
    // ever, so the end is set explicitly.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    // Splitting comes before decoding, so "a=b%26c" keeps its value b&c. Without '=', substr(0,
    // npos) is the whole part: "a" gives the same pair as "a=".
    auto eq = part.find('=');
    pairs_.emplace_back(percent_decode(part.substr(0, eq), true),
                        eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1), true));
  }
}

std::optional<std::string> QueryReader::single(std::string_view name) const {
  std::optional<std::string> out;
  // The walk goes on after a hit, since a duplicate may stand anywhere behind it.
  for (const auto& [k, v] : pairs_) {
    if (k != name) continue;
    if (out) refuse(400, std::string(kLead) + "duplicate field `" + std::string(name) + "`");
    out = v;
  }
  return out;
}

std::optional<std::string> QueryReader::text(std::string_view name) const { return single(name); }

std::optional<std::int64_t> QueryReader::i64(std::string_view name) const {
  auto v = single(name);
  if (!v) return std::nullopt;
  return query_i64(*v, "");
}

std::optional<std::uint64_t> QueryReader::u64(std::string_view name) const {
  auto v = single(name);
  if (!v) return std::nullopt;
  std::string_view s = *v;
  if (s.empty()) refuse(400, std::string(kLead) + "cannot parse integer from empty string");
  if (s.front() == '+') s.remove_prefix(1);
  std::uint64_t out = 0;
  // from_chars reads no sign for an unsigned type: "-1" and "+-1" are bad digits.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range) refuse(400, std::string(kLead) + "number too large to fit in target type");
  // A lone "+" is empty by now; "12x" reads 12 but stops before the end.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    refuse(400, std::string(kLead) + "invalid digit found in string");
  return out;
}

std::int64_t query_i64(std::string_view s, std::string_view key_path) {
  const std::string lead = std::string(kLead) + std::string(key_path);
  if (s.empty()) refuse(400, lead + "cannot parse integer from empty string");
  // Kept for the message: from_chars reports out of range without saying on which side.
  const bool negative = s.front() == '-';
  if (s.front() == '+') {
    s.remove_prefix(1);
    // One sign only: from_chars alone would take "+-5" as -5.
    if (!s.empty() && s.front() == '-') refuse(400, lead + "invalid digit found in string");
  }
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range)
    refuse(400, lead + "number too " + (negative ? "small" : "large") + " to fit in target type");
  if (ec != std::errc() || end != s.data() + s.size()) refuse(400, lead + "invalid digit found in string");
  return out;
}

}  // namespace kr::app::server
