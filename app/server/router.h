#pragma once
// The LAN route table: method + path pattern → handler, in two groups. Open
// routes answer without credentials; protected routes run behind
// authentication, the stale-write guard and the live-change notifier, as
// do the not-found and wrong-method answers of paths that are not open.
//
// A pattern is literal segments and {name} segments; a {name} matches one
// non-empty segment, a literal wins over a parameter at the same place, and
// a path matches only whole ("/products/" is not "/products"). A GET route
// also answers HEAD.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command/listed_access.h"
#include "app/server/lan_types.h"

namespace kr::app::server {

enum class Group { Open, Protected };

using LanHandler = std::function<LanResponse(const LanServerState&, LanRequest&)>;

struct Route {
  std::string method;
  std::string pattern;
  Group group = Group::Protected;
  LanHandler handler;
  bool upgrade = false;  // the WebSocket route: the server takes the connection over
  // A body cap above the server's 2 MiB, for the few routes that take files;
  // 0 keeps the server's.
  std::size_t body_limit = 0;
  // Read: the handler runs on reader connections, as the list of routes
  // says (set by Router::add).
  Access access = Access::Write;
};

struct RouteMatch {
  const Route* route = nullptr;         // set when method and path match
  std::vector<std::string> allow;       // path known, method not: the path's methods (HEAD after GET)
  Group group = Group::Protected;       // the group that owns the answer
  std::map<std::string, std::string> params;
};

class Router {
 public:
  // Throws kr::Error on a pattern registered twice for one method.
  void add(Route route);
  void get(std::string pattern, Group g, LanHandler h) { add({"GET", std::move(pattern), g, std::move(h)}); }
  void post(std::string pattern, Group g, LanHandler h) { add({"POST", std::move(pattern), g, std::move(h)}); }
  void put(std::string pattern, Group g, LanHandler h) { add({"PUT", std::move(pattern), g, std::move(h)}); }
  void patch(std::string pattern, Group g, LanHandler h) { add({"PATCH", std::move(pattern), g, std::move(h)}); }
  void del(std::string pattern, Group g, LanHandler h) { add({"DELETE", std::move(pattern), g, std::move(h)}); }

  // Not found: no route, empty allow list, group Protected.
  RouteMatch match(std::string_view method, std::string_view path) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
  std::vector<std::vector<std::string>> patterns_;  // each route's pattern, split into its segments
  std::vector<std::size_t> pattern_numbers_;        // each route's pattern, one number per distinct pattern
};

// Splits "/a/b" into {"a","b"}; none when a segment is empty or the path
// does not start with "/".
std::optional<std::vector<std::string_view>> path_segments(std::string_view path);

// Percent-decoding of one path or query component ("+" stays "+" in paths).
std::string percent_decode(std::string_view s, bool plus_is_space = false);

// Every route this build serves, registered in one place (lan_routes.cpp).
Router build_lan_routes();

}  // namespace kr::app::server
