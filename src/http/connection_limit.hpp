// Connections open at once per peer address, counted from accept to close, so that one machine cannot
// take every descriptor the server has (idle WebSockets by the thousand, say).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace grade::http {

// A place taken by one connection; dropping the last copy gives it back, from any thread.
using ConnectionHold = std::shared_ptr<const void>;

class ConnectionLimit {
 public:
  static constexpr std::size_t kDefaultPerAddress = 64;

  explicit ConnectionLimit(std::size_t per_address = kDefaultPerAddress);

  // A place for one more connection from the address (as PeerAddressText names it); null when the
  // address holds every place it may have.
  ConnectionHold Take(const std::string& address);
  std::size_t PerAddress() const { return per_address_; }
  // Connections the address holds now.
  std::size_t Open(const std::string& address) const;

  struct Table;

 private:
  std::size_t per_address_;
  std::shared_ptr<Table> table_;  // shared with every hold, which may outlive the limit
};

}  // namespace grade::http
