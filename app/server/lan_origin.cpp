/*
 * Remembers the origin the server was bound at and gives it to callers, working it out from the
 * configuration until then.
 */
#include "app/server/lan_origin.h"

#include <mutex>

#include "app/phone/phone_mode.h"
#include "app/server/lan_config.h"

namespace kr::app::server {

namespace {

// Guards g_bound, which the server's thread may write while others read it.
std::mutex g_mutex;
std::optional<std::string> g_bound;

}  // namespace

std::string page_origin_of(const char* scheme, const boost::asio::ip::tcp::endpoint& at) {
  auto a = at.address();
  if (a.is_unspecified()) {
    a = a.is_v6() ? boost::asio::ip::address(boost::asio::ip::address_v6::loopback())
                  : boost::asio::ip::address(boost::asio::ip::address_v4::loopback());
  }
  return listening_url(scheme, boost::asio::ip::tcp::endpoint(a, at.port()));
}

void note_lan_server_bound(const char* scheme, const boost::asio::ip::tcp::endpoint& at) {
  std::lock_guard lock(g_mutex);
  g_bound = page_origin_of(scheme, at);
}

std::optional<std::string> own_lan_origin() {
  if (phone::phone_mode_enabled()) return std::nullopt;
  {
    std::lock_guard lock(g_mutex);
    if (g_bound) return g_bound;
  }
  // Outside the lock, since resolving a configured host name can block.
  const LanServerConfig config = lan_server_config();
  if (config.port == 0) return std::nullopt;
  try {
    return page_origin_of(config.scheme(), server_bind_address(config));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kr::app::server
