#include "app/server/router.h"

#include <cstdint>

#include "db/error.h"

namespace kr::app::server {
namespace {

bool is_parameter(std::string_view p) { return p.size() >= 2 && p.front() == '{' && p.back() == '}'; }

// The most segments a pattern may have: a match's rank is one bit a segment.
constexpr std::size_t kMaxPatternSegments = 64;

// Ranks a match of a pattern as long as the path: one bit a segment, the
// first segment the highest, set for a literal. Between two patterns of one
// length, the higher rank is the one with a literal at the first place where
// they differ. None when the pattern does not match.
std::optional<std::uint64_t> match_rank(const std::vector<std::string>& pat,
                                        const std::vector<std::string_view>& segs) {
  if (pat.size() != segs.size()) return std::nullopt;
  std::uint64_t rank = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const std::string& p = pat[i];
    const bool literal = !is_parameter(p);
    if (literal && p != segs[i]) return std::nullopt;
    rank = rank << 1 | (literal ? 1u : 0u);
  }
  return rank;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::string_view>> path_segments(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string_view> out;
  path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    auto seg = path.substr(0, slash);
    if (seg.empty()) return std::nullopt;
    out.push_back(seg);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      int hi = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

void Router::add(Route route) {
  for (const auto& r : routes_)
    if (r.method == route.method && r.pattern == route.pattern) fail("route registered twice: " + route.pattern);
  route.access = listed_route_access(route.method, route.pattern);
  // Split once here: every request is matched against every pattern.
  std::vector<std::string> segments;
  if (auto split = path_segments(route.pattern)) segments.assign(split->begin(), split->end());
  if (segments.size() > kMaxPatternSegments) fail("route pattern too long: " + route.pattern);
  // The routes of one pattern share its number, so that a match finds the
  // pattern's other methods without comparing texts.
  std::size_t number = pattern_numbers_.size();
  for (std::size_t i = 0; i < routes_.size(); ++i)
    if (routes_[i].pattern == route.pattern) number = pattern_numbers_[i];
  patterns_.push_back(std::move(segments));
  pattern_numbers_.push_back(number);
  routes_.push_back(std::move(route));
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
  RouteMatch out;
  auto segs = path_segments(path);
  if (!segs) return out;
  // The best-ranked pattern decides the path (the first registered of equal
  // ranks); its methods decide the rest.
  std::optional<std::uint64_t> best;
  std::size_t best_at = 0;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const auto rank = match_rank(patterns_[i], *segs);
    if (rank && (!best || *best < *rank)) {
      best = rank;
      best_at = i;
    }
  }
  if (!best) return out;
  const std::size_t best_pattern = pattern_numbers_[best_at];
  const std::string_view m = method == "HEAD" ? std::string_view("GET") : method;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const Route& r = routes_[i];
    if (pattern_numbers_[i] != best_pattern) continue;
    out.group = r.group;
    if (r.method == m) {
      out.route = &r;
      const auto& pat = patterns_[i];
      for (std::size_t s = 0; s < pat.size(); ++s)
        if (is_parameter(pat[s])) out.params[pat[s].substr(1, pat[s].size() - 2)] = percent_decode((*segs)[s]);
      return out;
    }
    out.allow.push_back(r.method);
    if (r.method == "GET") out.allow.push_back("HEAD");
  }
  return out;
}

}  // namespace kr::app::server
