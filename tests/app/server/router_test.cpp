// Which route a request lands on: a literal beats a parameter at the first
// place two patterns differ, whatever the order they were registered in; a
// path matches only whole; a known path asked with another method answers
// with the methods it has.
#include <gtest/gtest.h>

#include "app/server/router.h"
#include "db/error.h"

namespace kr::test {
namespace {

using app::server::Group;
using app::server::Router;

Router table() {
  Router r;
  const auto none = [](const app::server::LanServerState&, app::server::LanRequest&) {
    return app::server::LanResponse{};
  };
  // Parameters first, so that registration order cannot decide.
  r.get("/products/{id}", Group::Protected, none);
  r.patch("/products/{id}", Group::Protected, none);
  r.get("/products/{id}/{part}", Group::Protected, none);
  r.get("/products/{id}/history", Group::Protected, none);
  r.get("/products/codes/{code}", Group::Protected, none);
  r.get("/products/codes", Group::Protected, none);
  r.get("/products", Group::Protected, none);
  r.post("/products", Group::Protected, none);
  r.get("/server/health", Group::Open, none);
  return r;
}

TEST(RouterMatch, PicksTheMostLiteralPatternAndItsParameters) {
  const Router r = table();
  struct Case {
    std::string method, path, pattern;
    std::map<std::string, std::string> params;
  };
  const std::vector<Case> cases = {
      {"GET", "/products", "/products", {}},
      {"POST", "/products", "/products", {}},
      {"GET", "/products/p1", "/products/{id}", {{"id", "p1"}}},
      {"HEAD", "/products/p1", "/products/{id}", {{"id", "p1"}}},
      {"PATCH", "/products/a%2Fb", "/products/{id}", {{"id", "a/b"}}},
      {"GET", "/products/codes", "/products/codes", {}},
      {"GET", "/products/codes/123", "/products/codes/{code}", {{"code", "123"}}},
      {"GET", "/products/p1/history", "/products/{id}/history", {{"id", "p1"}}},
      {"GET", "/products/p1/photo", "/products/{id}/{part}", {{"id", "p1"}, {"part", "photo"}}},
      // "codes" is literal at the second place, "history" only at the third.
      {"GET", "/products/codes/history", "/products/codes/{code}", {{"code", "history"}}},
      {"GET", "/server/health", "/server/health", {}},
  };
  for (const auto& c : cases) {
    const auto m = r.match(c.method, c.path);
    ASSERT_NE(m.route, nullptr) << c.method << " " << c.path;
    EXPECT_EQ(m.route->pattern, c.pattern) << c.path;
    EXPECT_EQ(m.params, c.params) << c.path;
  }
  EXPECT_EQ(r.match("GET", "/server/health").group, Group::Open);
}

TEST(RouterMatch, UnknownPathsAndOtherMethods) {
  const Router r = table();
  for (const std::string path : {"/products/", "/products//history", "products", "", "/product", "/products/a/b/c",
                                 "/server/health/x"}) {
    const auto m = r.match("GET", path);
    EXPECT_EQ(m.route, nullptr) << path;
    EXPECT_TRUE(m.allow.empty()) << path;
    EXPECT_EQ(m.group, Group::Protected) << path;
  }
  const auto del = r.match("DELETE", "/products/p1");
  EXPECT_EQ(del.route, nullptr);
  EXPECT_EQ(del.allow, (std::vector<std::string>{"GET", "HEAD", "PATCH"}));
  // A path longer than any pattern is simply unknown.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "/a";
  EXPECT_EQ(r.match("GET", deep).route, nullptr);
}

TEST(RouterMatch, RefusesAPatternTwiceForOneMethod) {
  Router r = table();
  EXPECT_THROW(r.get("/products/{id}", Group::Protected, nullptr), Error);
  EXPECT_NO_THROW(r.del("/products/{id}", Group::Protected, nullptr));
}

}  // namespace
}  // namespace kr::test
