// What is kept of a typed host address, and what is refused.
#include "app/shop/join_address.h"

#include <gtest/gtest.h>

#include "db/error.h"

namespace kr::shop {
namespace {

TEST(JoinAddress, HostKeptOrRefused) {
  struct Case {
    const char* typed;
    const char* host;  // "" = refused
  };
  // The second row loses its scheme, port and path and is lowered to "caisse-1.lan". A doubled
  // scheme is stripped as well.
  for (const auto& c : std::vector<Case>{
           {"192.168.1.20", "192.168.1.20"},
           {"HTTP://Caisse-1.LAN:8080/shop/join", "caisse-1.lan"},
           {"  https://bureau.local  ", "bureau.local"},
           {"http://https://bureau", "bureau"},
           {"kr@10.0.0.1", ""},
           {"[::1]", ""},
           {"caisse_2", ""},
           {":8080", ""},
           {"", ""},
           {"caisse 2", ""},
       }) {
    // A refusal leaves this empty, so one comparison serves both outcomes; the catch block also
    // checks the wording.
    std::string got;
    try {
      got = join_host_from_address(c.typed);
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "shop:bad-address") << c.typed;
    }
    EXPECT_EQ(got, c.host) << c.typed;
  }
  // The longest accepted host has 253 characters, and one more is refused.
  EXPECT_EQ(join_host_from_address(std::string(253, 'a')), std::string(253, 'a'));
  EXPECT_THROW(join_host_from_address(std::string(254, 'a')), Error);
}

}  // namespace
}  // namespace kr::shop
