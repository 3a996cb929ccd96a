#include "app/server/router.h"

#include <algorithm>

#include "db/error.h"

namespace kr::app::server {
namespace {

// Ranks a match: at the first place where two patterns differ, a literal
// beats a parameter.
struct Score {
  std::vector<bool> literal;
  bool operator<(const Score& o) const { return literal < o.literal; }
};

bool is_parameter(std::string_view p) { return p.size() >= 2 && p.front() == '{' && p.back() == '}'; }

std::optional<Score> match_pattern(const std::vector<std::string>& pat, const std::vector<std::string_view>& segs,
                                   std::map<std::string, std::string>* params) {
  if (pat.size() != segs.size()) return std::nullopt;
  Score s;
  s.literal.reserve(segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const std::string& p = pat[i];
    if (is_parameter(p)) {
      s.literal.push_back(false);
      if (params) (*params)[p.substr(1, p.size() - 2)] = percent_decode(segs[i]);
    } else {
      if (p != segs[i]) return std::nullopt;
      s.literal.push_back(true);
    }
  }
  return s;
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
  patterns_.push_back(std::move(segments));
  routes_.push_back(std::move(route));
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
  RouteMatch out;
  auto segs = path_segments(path);
  if (!segs) return out;
  // The best-scoring pattern decides the path; its methods decide the rest.
  std::optional<Score> best;
  std::size_t best_at = 0;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    auto s = match_pattern(patterns_[i], *segs, nullptr);
    if (s && (!best || *best < *s)) {
      best = std::move(s);
      best_at = i;
    }
  }
  if (!best) return out;
  const std::string& best_pattern = routes_[best_at].pattern;
  const std::string_view m = method == "HEAD" ? std::string_view("GET") : method;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const Route& r = routes_[i];
    if (r.pattern != best_pattern) continue;
    out.group = r.group;
    if (r.method == m) {
      out.route = &r;
      match_pattern(patterns_[i], *segs, &out.params);
      return out;
    }
    out.allow.push_back(r.method);
    if (r.method == "GET") out.allow.push_back("HEAD");
  }
  return out;
}

}  // namespace kr::app::server
