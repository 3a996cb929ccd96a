/*
 * Each admitted connection has an entry that admit() puts in the waiting list, served() takes out
 * for good, and idle() and busy() then move in and out of the idle list. When a cap is reached,
 * admit() picks an entry from those lists to drop, and the entry's callback closes its connection.
 * The table and its slots share the entries under the table's one mutex, which the private helpers
 * expect to be held already.
 */
#include "app/server/connection_limits.h"

namespace kr::app::server {

enum class SlotState { Waiting, Busy, Idle };

// A counted entry stands in the waiting or the idle list exactly as its state says, and `at` is
// valid only then; a Busy one is in neither.
struct LimitSlot::Entry {
  std::string address;
  bool counted = true;
  SlotState state = SlotState::Waiting;
  bool dropped = false;
  std::function<void()> drop;
  // Its place in the list of its state (waiting or idle).
  std::list<std::shared_ptr<Entry>>::iterator at;
};

LimitSlot::~LimitSlot() {
  std::lock_guard lock(table_->mutex_);
  table_->forget(*entry_);
}

bool LimitSlot::served() {
  std::lock_guard lock(table_->mutex_);
  if (entry_->dropped) return false;
  if (entry_->state != SlotState::Waiting || !entry_->counted) return true;
  entry_->state = SlotState::Busy;
  table_->waiting_.erase(entry_->at);
  return true;
}

void LimitSlot::idle() {
  std::lock_guard lock(table_->mutex_);
  if (entry_->state != SlotState::Busy || !entry_->counted) return;
  entry_->state = SlotState::Idle;
  table_->idle_.push_back(entry_);
  entry_->at = std::prev(table_->idle_.end());
}

bool LimitSlot::busy() {
  std::lock_guard lock(table_->mutex_);
  if (entry_->dropped) return false;
  // A Waiting entry stays Waiting here: only served() ends that, so a first request still half
  // sent can give way to a newer connection.
  if (entry_->state == SlotState::Idle) {
    entry_->state = SlotState::Busy;
    table_->idle_.erase(entry_->at);
  }
  return true;
}

void LimitSlot::on_drop(std::function<void()> drop) {
  std::lock_guard lock(table_->mutex_);
  if (entry_->dropped) {
    if (drop) drop();
    return;
  }
  entry_->drop = std::move(drop);
}

void ConnectionLimits::forget(LimitSlot::Entry& e) {
  if (e.state == SlotState::Waiting && e.counted) waiting_.erase(e.at);
  if (e.state == SlotState::Idle && e.counted) idle_.erase(e.at);
  // Busy and uncounted make a second call do nothing: after a drop, the slot's destructor comes
  // here again, when the list node is gone and the count already given back.
  e.state = SlotState::Busy;
  if (!e.counted) return;
  e.counted = false;
  --total_;
  auto it = per_address_.find(e.address);
  if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

void ConnectionLimits::drop(std::list<std::shared_ptr<LimitSlot::Entry>>::iterator it) {
  // A copy, since forget() erases the list node that `it` points to, and the entry is still needed
  // after it.
  auto entry = *it;
  forget(*entry);
  entry->dropped = true;
  if (auto close = std::exchange(entry->drop, nullptr)) close();
}

bool ConnectionLimits::drop_oldest(const std::string* address) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (address && (*it)->address != *address) continue;
    drop(it);
    return true;
  }
  return false;
}

bool ConnectionLimits::drop_idle(const std::string* address) {
  if (idle_.empty()) return false;
  std::string busiest;
  if (!address) {
    int most = 0;
    for (const auto& e : idle_) {
      const int n = per_address_[e->address];
      // The count covers all open connections of the address, not just its idle ones: with A at 5
      // open and 1 idle, and B at 3 open and 3 idle, A's idle one goes.
      if (n > most) most = n, busiest = e->address;
    }
    address = &busiest;
  }
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if ((*it)->address != *address) continue;
    drop(it);
    return true;
  }
  return false;
}

std::shared_ptr<LimitSlot> ConnectionLimits::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto from = [&] {
    auto it = per_address_.find(address);
    return it == per_address_.end() ? 0 : it->second;
  };
  // With a cap of 32, a 33rd connection displaces one of its own address; total_ falls with it, so
  // the next check passes without a second drop.
  if (from() >= per_address_cap_ && !drop_oldest(&address) && !drop_idle(&address)) return nullptr;
  if (total_ >= total_cap_ && !drop_oldest(nullptr) && !drop_idle(nullptr)) return nullptr;
  // Idle connections are not tried here: closing one would not shorten the waiting list.
  if (static_cast<int>(waiting_.size()) >= waiting_cap_ && !drop_oldest(nullptr)) return nullptr;
  auto entry = std::make_shared<LimitSlot::Entry>();
  entry->address = address;
  waiting_.push_back(entry);
  entry->at = std::prev(waiting_.end());
  ++total_;
  ++per_address_[address];
  return std::shared_ptr<LimitSlot>(new LimitSlot(shared_from_this(), std::move(entry)));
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

int ConnectionLimits::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_.size());
}

int ConnectionLimits::idle() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(idle_.size());
}

std::string connection_address_key(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

std::string endpoint_text(const boost::asio::ip::address& address, unsigned short port) {
  const std::string host = connection_address_key(address);
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace kr::app::server
