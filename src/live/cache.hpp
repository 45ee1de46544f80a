// The live show state: a small in-memory map shared by every connection of the live endpoint.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace grade::live {

// A value keeps its kind: the current round chosen by a big screen is text, the one taken from the
// activity's first round is an integer, and clients see the difference (JSON string or number).
using CacheValue = std::variant<std::string, std::int64_t>;

// Text form: an integer in decimal, a text as it is.
std::string CacheText(const CacheValue& value);
// JSON form: a number for an integer, a string for a text.
boost::json::value CacheJson(const CacheValue& value);

// Safe for concurrent use; every single operation is atomic. Entries live in memory only.
class Cache {
 public:
  using Duration = std::chrono::steady_clock::duration;
  // An entry stored with this expiry lives until it is overwritten or the process ends.
  static constexpr Duration kNoExpiration = Duration::zero();
  static constexpr Duration kDefaultExpiration = std::chrono::seconds(30000);
  static constexpr Duration kSweepInterval = std::chrono::seconds(600);

  explicit Cache(Duration default_expiration = kDefaultExpiration, Duration sweep_interval = kSweepInterval);
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // No value when the key is absent or expired.
  std::optional<CacheValue> Get(std::string_view key) const;
  // Stores with the default expiration.
  void Set(std::string key, CacheValue value);
  // Stores with its own expiration (kNoExpiration: none).
  void Set(std::string key, CacheValue value, Duration expiration);
  void Delete(std::string_view key);
  // Drops expired entries; runs every sweep interval on the cache's own thread.
  void DeleteExpired();
  // Entries held, expired ones included until the next sweep.
  std::size_t Size() const;

 private:
  struct Entry {
    CacheValue value;
    std::optional<std::chrono::steady_clock::time_point> expires;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> items_;  // guarded by mutex_
  Duration default_expiration_;

  std::mutex sweep_mutex_;
  std::condition_variable sweep_cv_;
  bool stopping_ = false;  // guarded by sweep_mutex_
  std::thread sweeper_;
};

}  // namespace grade::live
