#pragma once
// Open connections counted for all callers and for each address, each with
// its cap, and among them the connections still waiting (that have sent no
// whole request yet, or not shown what they must), with a cap of their own
// below the total: sockets opened to send nothing cannot take the room of
// the callers who are served.
//
// When a cap is reached, a new connection takes the place of the oldest
// waiting one (of its own address when the address's cap is the one
// reached), else of the oldest idle one: a connection that was served and
// now waits for its next request between requests, of its own address, or,
// for the total, of the address that holds the most. A caller that connects
// and asks at once is thus served whatever number of sockets others keep
// open and ask on now and then; an idle socket is what gives way (its
// client opens another when it asks again, as after any keep-alive that
// ended). Only when every connection in the way is in the middle of a
// request is the new one refused. A slot is given back when its holder lets
// go; the table may outlive the server that made it.
#include <climits>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

namespace kr::app::server {

inline constexpr int kMaxConnectionsPerAddress = 32;

class ConnectionLimits;

// One admitted connection's place.
class LimitSlot {
 public:
  ~LimitSlot();
  LimitSlot(const LimitSlot&) = delete;
  LimitSlot& operator=(const LimitSlot&) = delete;

  // The connection has sent a whole request (or shown what it had to): it
  // no longer counts among the waiting, and no newer one takes its place.
  // False when it was already dropped (its closing is on its way).
  bool served();
  // Served, it now waits for its next request: a newer connection may take
  // its place, as it may a waiting one's.
  void idle();
  // Its next request began: nothing takes its place while it is answered.
  // False when it was already dropped (its closing is on its way).
  bool busy();
  // What closes the connection when a newer one takes its place; called at
  // most once, possibly at once (when that happened already), under the
  // table's lock: it must only post the closing to the connection's
  // executor.
  void on_drop(std::function<void()> drop);

 private:
  friend class ConnectionLimits;
  struct Entry;
  LimitSlot(std::shared_ptr<ConnectionLimits> table, std::shared_ptr<Entry> entry)
      : table_(std::move(table)), entry_(std::move(entry)) {}
  std::shared_ptr<ConnectionLimits> table_;
  std::shared_ptr<Entry> entry_;
};

class ConnectionLimits : public std::enable_shared_from_this<ConnectionLimits> {
 public:
  static std::shared_ptr<ConnectionLimits> make(int total_cap, int per_address_cap, int waiting_cap = INT_MAX) {
    return std::shared_ptr<ConnectionLimits>(new ConnectionLimits(total_cap, per_address_cap, waiting_cap));
  }

  // A slot for a waiting connection from `address`, or none when a cap is
  // reached and no waiting connection can give way.
  std::shared_ptr<LimitSlot> admit(const std::string& address);

  int open() const;
  int open_from(const std::string& address) const;
  int waiting() const;
  int idle() const;

 private:
  friend class LimitSlot;
  ConnectionLimits(int total_cap, int per_address_cap, int waiting_cap)
      : total_cap_(total_cap), per_address_cap_(per_address_cap), waiting_cap_(waiting_cap) {}
  // Under the lock: drops the oldest waiting connection (of `address` when
  // given); false when there is none.
  bool drop_oldest(const std::string* address);
  // Under the lock: drops the oldest idle connection of `address`, or, with
  // none given, of the address that holds the most open connections.
  bool drop_idle(const std::string* address);
  void drop(std::list<std::shared_ptr<LimitSlot::Entry>>::iterator it);
  // Under the lock: the entry stops counting (dropped or released).
  void forget(LimitSlot::Entry& e);

  const int total_cap_;
  const int per_address_cap_;
  const int waiting_cap_;
  mutable std::mutex mutex_;
  int total_ = 0;
  std::unordered_map<std::string, int> per_address_;
  // Oldest first.
  std::list<std::shared_ptr<LimitSlot::Entry>> waiting_;
  std::list<std::shared_ptr<LimitSlot::Entry>> idle_;
};

// The address as a caller is counted: an IPv4 address mapped into IPv6 is
// the IPv4 address.
std::string connection_address_key(const boost::asio::ip::address& address);

// "host:port" of an address as counted above, an IPv6 host in brackets: the
// form a phone's address bar writes for the same endpoint.
std::string endpoint_text(const boost::asio::ip::address& address, unsigned short port);
template <class Endpoint>
std::string endpoint_text(const Endpoint& e) {
  return endpoint_text(e.address(), e.port());
}

}  // namespace kr::app::server
