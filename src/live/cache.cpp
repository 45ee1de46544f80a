/*
 * Holds texts or integers by key in a single map under one mutex, each with an optional deadline
 * on the steady clock. Reads treat a passed deadline as absence and leave the removal to a
 * background sweep, which waits on a mutex of its own so that its sleep never blocks readers or
 * writers.
 */
#include "live/cache.hpp"

namespace grade::live {

namespace {
using Clock = std::chrono::steady_clock;
}

std::string CacheText(const CacheValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  return std::get<std::string>(value);
}

boost::json::value CacheJson(const CacheValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  return boost::json::string(std::get<std::string>(value));
}

Cache::Cache(Duration default_expiration, Duration sweep_interval) : default_expiration_(default_expiration) {
  // With no sweep thread, expired entries stay in memory and in Size until deleted or overwritten,
  // though Get already hides them.
  if (sweep_interval <= Duration::zero()) return;
  sweeper_ = std::thread([this, sweep_interval] {
    std::unique_lock lock(sweep_mutex_);
    while (!sweep_cv_.wait_for(lock, sweep_interval, [this] { return stopping_; })) {
      // Released while sweeping, so the destructor can set the flag meanwhile; the predicate is
      // tested again before the next sleep, so a notify sent during a sweep is not lost.
      lock.unlock();
      DeleteExpired();
      lock.lock();
    }
  });
}

Cache::~Cache() {
  {
    std::lock_guard lock(sweep_mutex_);
    stopping_ = true;
  }
  sweep_cv_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
}

std::optional<CacheValue> Cache::Get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  if (it->second.expires && *it->second.expires <= Clock::now()) return std::nullopt;
  return it->second.value;
}

void Cache::Set(std::string key, CacheValue value) { Set(std::move(key), std::move(value), default_expiration_); }

void Cache::Set(std::string key, CacheValue value, Duration expiration) {
  Entry entry{std::move(value), std::nullopt};
  if (expiration != kNoExpiration) entry.expires = Clock::now() + expiration;
  std::lock_guard lock(mutex_);
  items_.insert_or_assign(std::move(key), std::move(entry));
}

void Cache::Delete(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = items_.find(key); it != items_.end()) items_.erase(it);
}

void Cache::DeleteExpired() {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [now](const auto& item) { return item.second.expires && *item.second.expires <= now; });
}

std::size_t Cache::Size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace grade::live
