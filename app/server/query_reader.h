#pragma once
// Query parameters of a LAN request, read strictly: a parameter given twice
// or a value of the wrong form is refused 400 "Failed to deserialize query
// string: …" before the handler does anything. Unknown parameters are
// ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kr::app::server {

class QueryReader {
 public:
  explicit QueryReader(std::string_view query);
  // Each throws LanRefusal(400) on a repeated name or an unreadable value.
  std::optional<std::string> text(std::string_view name) const;
  std::optional<std::int64_t> i64(std::string_view name) const;
  // An unsigned decimal integer: a sign of minus, a fraction or a value
  // above 2^64-1 is refused.
  std::optional<std::uint64_t> u64(std::string_view name) const;
  // The decoded pairs in the query's own order, for readers that must meet
  // faults in that order.
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::optional<std::string> single(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// A decimal signed 64-bit integer (one optional sign, then digits only);
// throws LanRefusal(400) "Failed to deserialize query string: " + `key_path`
// + the integer reader's message.
std::int64_t query_i64(std::string_view value, std::string_view key_path);

}  // namespace kr::app::server
