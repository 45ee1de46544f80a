#include "http/connection_limit.hpp"

#include <mutex>
#include <unordered_map>

namespace grade::http {

struct ConnectionLimit::Table {
  std::mutex mutex;
  std::unordered_map<std::string, std::size_t> open;  // guarded by mutex; an address at 0 is erased

  void Release(const std::string& address) {
    std::lock_guard lock(mutex);
    auto it = open.find(address);
    if (it != open.end() && --it->second == 0) open.erase(it);
  }
};

namespace {

// One connection's place: keeps the table alive and gives the place back when the last copy goes.
struct Place {
  Place(std::shared_ptr<ConnectionLimit::Table> t, std::string a) : table(std::move(t)), address(std::move(a)) {}
  ~Place() { table->Release(address); }
  std::shared_ptr<ConnectionLimit::Table> table;
  std::string address;
};

}  // namespace

ConnectionLimit::ConnectionLimit(std::size_t per_address)
    : per_address_(per_address), table_(std::make_shared<Table>()) {}

ConnectionHold ConnectionLimit::Take(const std::string& address) {
  {
    std::lock_guard lock(table_->mutex);
    auto& count = table_->open[address];
    if (count >= per_address_) return nullptr;
    ++count;
  }
  return std::make_shared<const Place>(table_, address);
}

std::size_t ConnectionLimit::Open(const std::string& address) const {
  std::lock_guard lock(table_->mutex);
  auto it = table_->open.find(address);
  return it == table_->open.end() ? 0 : it->second;
}

}  // namespace grade::http
