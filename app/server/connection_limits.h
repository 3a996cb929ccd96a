#pragma once
// Open connections counted for all callers and for each address, each with
// its cap: one address that opens sockets and sends nothing fills its own
// share and leaves the rest to everyone else. A slot is held by whatever
// keeps the connection alive and given back when the last holder lets go;
// the table may outlive the server that made it.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

namespace kr::app::server {

inline constexpr int kMaxConnectionsPerAddress = 32;

class ConnectionLimits : public std::enable_shared_from_this<ConnectionLimits> {
 public:
  static std::shared_ptr<ConnectionLimits> make(int total_cap, int per_address_cap) {
    return std::shared_ptr<ConnectionLimits>(new ConnectionLimits(total_cap, per_address_cap));
  }

  // A slot for a connection from `address`, or none while either cap is
  // reached.
  std::shared_ptr<void> admit(const std::string& address);

  int open() const;
  int open_from(const std::string& address) const;

 private:
  ConnectionLimits(int total_cap, int per_address_cap) : total_cap_(total_cap), per_address_cap_(per_address_cap) {}
  void release(const std::string& address);

  const int total_cap_;
  const int per_address_cap_;
  mutable std::mutex mutex_;
  int total_ = 0;
  std::unordered_map<std::string, int> per_address_;
};

// The address as a caller is counted: an IPv4 address mapped into IPv6 is
// the IPv4 address.
std::string connection_address_key(const boost::asio::ip::address& address);

}  // namespace kr::app::server
