#include "app/server/connection_limits.h"

namespace kr::app::server {

std::shared_ptr<void> ConnectionLimits::admit(const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    auto it = per_address_.find(address);
    const int from_address = it == per_address_.end() ? 0 : it->second;
    if (total_ >= total_cap_ || from_address >= per_address_cap_) return nullptr;
    ++total_;
    ++per_address_[address];
  }
  auto self = shared_from_this();
  return std::shared_ptr<void>(reinterpret_cast<void*>(1), [self, address](void*) { self->release(address); });
}

void ConnectionLimits::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  --total_;
  auto it = per_address_.find(address);
  if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

int ConnectionLimits::open() const {
  std::lock_guard lock(mutex_);
  return total_;
}

int ConnectionLimits::open_from(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto it = per_address_.find(address);
  return it == per_address_.end() ? 0 : it->second;
}

std::string connection_address_key(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

}  // namespace kr::app::server
