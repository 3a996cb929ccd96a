#pragma once
// What the shop-link tests need of this machine to run a real PostgreSQL
// server of their own (the server programs, skipped without them except in
// CI, and the account that runs them when the tests run as root), and their
// small helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/shop/local_postgres.h"
#include "db/error.h"
#include "tests/support/ports.h"
#include "tests/support/pg.h"

namespace kr::test {

// Whether the server programs are on this machine and can be run from here
// (as root: the account KR_POSTGRES_RUN_AS or "postgres" exists).
bool shop_server_available();

// A TCP port nobody holds now, for a server the test starts a moment later.
// It is drawn below the kernel's range of passing ports (32768 and up on
// Linux): a port the kernel handed out free is the next one it hands to the
// outgoing connections and bind(0) of the tests running beside, which then
// keep the server from listening on it.
inline std::uint16_t free_loopback_port() {
  static std::mt19937 draw(std::random_device{}());
  for (int tries = 0; tries < 500; ++tries) {
    const auto port = static_cast<std::uint16_t>(20000 + draw() % 12000);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);  // the shop's server listens on every address
    a.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return closed_port();
}

// The text of the kr::Error that `fn` throws, or "" when it returns.
template <class F>
std::string error_of(F&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

std::string read_file(const std::filesystem::path& p);

// Lets the server's account pass through `folder` when the tests run as root
// (a temporary folder is this user's alone).
void open_to_server(const std::filesystem::path& folder);

// Stops a server left running by a failed test.
void stop_quietly(const shop::LocalPostgres& s);

}  // namespace kr::test

#define KR_REQUIRE_SHOP_SERVER()                                                          \
  do {                                                                                    \
    if (!::kr::test::shop_server_available()) {                                          \
      if (::kr::test::pg_required()) FAIL() << "PostgreSQL server programs missing";      \
      GTEST_SKIP() << "no PostgreSQL server programs on this machine";                    \
    }                                                                                     \
  } while (0)
